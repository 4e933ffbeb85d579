// Opens a PKCS#12 file: the typed password's forms and which one opens it, which PBE, PBES2 and
// PBKDF2 parameters are run at all, and the walk through the bags for the key and its certificate.
#include "quillmount/certificates/pkcs12_unpack.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quillmount/certificates/certificate_reader.h"
#include "shell/text/encoding.h"
#include "shell/text/language.h"

namespace quillmount {
namespace {

// Safe contents nested in safe contents are rare; a crafted file must not recurse far.
constexpr int kMaxBagNesting = 4;
// Iteration counts a file may ask for in its MAC and password-based encryption. Tools write 1 to
// 10,000 (OpenSSL 2048, Windows 2000, Java 10,000), and the highest current advice for PBKDF2 is
// 600,000 (OWASP, SHA-256); 1,000,000 leaves room above that. One derivation at the ceiling takes
// about 0.1 s (PKCS#12 KDF, SHA-1) to 0.5 s (PBKDF2, SHA-512) here, where the largest count a
// file can state would take minutes.
constexpr long kMaxIterations = 1'000'000;
// All derivations of one read together, so a file with many encrypted parts, tried with every
// password form, still costs a few seconds at most. A real file at the ceiling, opened only by
// the last password form, needs about seven.
constexpr long kMaxTotalIterations = 8 * kMaxIterations;

// The password-based encryption schemes of PKCS#12 itself (its appendix C), which derive with
// PKCS#12's own key derivation.
bool IsPkcs12Scheme(int nid) {
    switch (nid) {
        case NID_pbe_WithSHA1And128BitRC4:
        case NID_pbe_WithSHA1And40BitRC4:
        case NID_pbe_WithSHA1And3_Key_TripleDES_CBC:
        case NID_pbe_WithSHA1And2_Key_TripleDES_CBC:
        case NID_pbe_WithSHA1And128BitRC2_CBC:
        case NID_pbe_WithSHA1And40BitRC2_CBC:
            return true;
        default:
            return false;
    }
}

// Keeps every key derivation of one read within the iteration ceilings.
class DerivationBudget {
  public:
    // Books one derivation of `iterations` rounds, done `times` over; false, booking nothing,
    // when it is beyond a ceiling (or the count is unreadable) and must not be run.
    bool Spend(long iterations, long times) {
        if (iterations < 0 || iterations > kMaxIterations || iterations * times > m_left) {
            return false;
        }
        m_left -= iterations * times;
        return true;
    }

    // The derivation a password-based encryption algorithm asks for. Only PKCS#12's own key
    // derivation and PBKDF2 are run: their cost is the iteration count this budget bounds.
    // scrypt is bounded by OpenSSL in memory only, and within that limit one derivation can take
    // many minutes (N = 32768, r = 1, p = 32767); no export tool writes it, nor any other key
    // function, into PKCS#12, so those are refused before anything is derived.
    bool SpendFor(const X509_ALGOR* algorithm) {
        const ASN1_OBJECT* oid = nullptr;
        int type = 0;
        const void* value = nullptr;
        if (algorithm == nullptr) {
            return false;
        }
        X509_ALGOR_get0(&oid, &type, &value, algorithm);
        if (type != V_ASN1_SEQUENCE) {
            return false;
        }
        const int nid = OBJ_obj2nid(oid);
        if (IsPkcs12Scheme(nid)) {
            PBEPARAM* pbe = static_cast<PBEPARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter));
            if (pbe == nullptr) {
                return false;
            }
            const long iterations = pbe->iter != nullptr ? ASN1_INTEGER_get(pbe->iter) : 1;
            PBEPARAM_free(pbe);
            return Spend(iterations, 2);  // key and IV are derived one after the other
        }
        if (nid != NID_pbes2) {
            return false;
        }
        PBE2PARAM* pbes2 = static_cast<PBE2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
        if (pbes2 == nullptr) {
            return false;
        }
        PBKDF2PARAM* kdf = nullptr;
        if (pbes2->keyfunc != nullptr && OBJ_obj2nid(pbes2->keyfunc->algorithm) == NID_id_pbkdf2) {
            kdf = static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbes2->keyfunc->parameter));
        }
        PBE2PARAM_free(pbes2);
        if (kdf == nullptr) {
            return false;
        }
        const long iterations = kdf->iter != nullptr ? ASN1_INTEGER_get(kdf->iter) : 1;
        PBKDF2PARAM_free(kdf);
        return Spend(iterations, 1);
    }

  private:
    long m_left = kMaxTotalIterations;
};

bool CollectBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const char* password, int passwordLength,
                 int depth, DerivationBudget& budget, Owned<EVP_PKEY>& key,
                 std::vector<Owned<X509>>& certs) {
    if (depth > kMaxBagNesting) {
        return false;
    }
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_keyBag:
                // The first key is the client's, as in OpenSSL's own reader; later ones stay shut.
                if (!key) {
                    key.reset(EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag)));
                    if (!key) {
                        return false;
                    }
                }
                break;
            case NID_pkcs8ShroudedKeyBag:
                if (!key) {
                    const X509_ALGOR* algorithm = nullptr;
                    X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
                    if (!budget.SpendFor(algorithm)) {
                        return false;
                    }
                    PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, password, passwordLength);
                    if (info == nullptr) {
                        return false;
                    }
                    key.reset(EVP_PKCS82PKEY(info));
                    PKCS8_PRIV_KEY_INFO_free(info);  // wipes the key bytes
                    if (!key) {
                        return false;
                    }
                }
                break;
            case NID_certBag:
                if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                    Owned<X509> cert(PKCS12_SAFEBAG_get1_cert(bag));
                    if (!cert) {
                        return false;
                    }
                    certs.push_back(std::move(cert));
                }
                break;
            case NID_safeContentsBag:
                if (!CollectBags(PKCS12_SAFEBAG_get0_safes(bag), password, passwordLength,
                                 depth + 1, budget, key, certs)) {
                    return false;
                }
                break;
            default:  // CRL, secret and unknown bags carry nothing the device needs
                break;
        }
    }
    return true;
}

// Decrypts the bags with one password: the first private key, and of the certificates the one
// that belongs to it, in whatever order the bags come. Fails when anything encrypted does not
// open with this password.
bool ReadBags(PKCS12* p12, const char* password, DerivationBudget& budget, ClientParts& parts) {
    parts = {};
    Owned<STACK_OF(PKCS7)> safes(PKCS12_unpack_authsafes(p12));
    if (!safes) {
        return false;
    }
    const int passwordLength = password != nullptr ? int(std::strlen(password)) : 0;
    Owned<EVP_PKEY> key;
    std::vector<Owned<X509>> certs;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        Owned<STACK_OF(PKCS12_SAFEBAG)> bags;
        if (PKCS7_type_is_data(safe)) {
            bags.reset(PKCS12_unpack_p7data(safe));
        } else if (PKCS7_type_is_encrypted(safe)) {
            const PKCS7_ENCRYPT* encrypted = safe->d.encrypted;
            if (encrypted == nullptr || encrypted->enc_data == nullptr ||
                !budget.SpendFor(encrypted->enc_data->algorithm)) {
                return false;
            }
            bags.reset(PKCS12_unpack_p7encdata(safe, password, passwordLength));
        } else {
            continue;  // sealed to a recipient's public key: nothing this program can open
        }
        if (!bags || !CollectBags(bags.get(), password, passwordLength, 0, budget, key, certs)) {
            return false;
        }
    }
    if (key) {
        for (auto& cert : certs) {
            ERR_set_mark();
            const bool matches = X509_check_private_key(cert.get(), key.get()) == 1;
            ERR_pop_to_mark();
            if (matches) {
                parts.cert = std::move(cert);
                break;
            }
        }
    }
    parts.key = std::move(key);
    return true;
}

}  // namespace

// Chooses the password by the MAC: none, then the empty one, then the typed one in each of its
// forms. In place of a re-export through a certificate store, the forms after the code page's
// come next: OpenSSL reads password bytes as UTF-8 for the MAC but feeds them raw to PBES2, so a
// code-page password can pass the MAC and still not decrypt; a failed read, not only a failed MAC,
// moves on to the next form. A file without a MAC is tried with each password in the same order.
// No derivation runs beyond the iteration ceilings.
bool OpenPkcs12(PKCS12* p12, const std::vector<std::string>& typed, ClientParts& parts,
                bool* macFailed) {
    DerivationBudget budget;
    if (PKCS12_mac_present(p12)) {
        const ASN1_INTEGER* macIterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIterations, p12);
        const long iterations = macIterations != nullptr ? ASN1_INTEGER_get(macIterations) : 1;
        bool refused = false;  // by the iteration ceiling, not by the password
        const auto macVerifies = [&](const char* password, int length) {
            if (!budget.Spend(iterations, 1)) {
                refused = true;
                return false;
            }
            return PKCS12_verify_mac(p12, password, length) == 1;
        };
        if (macVerifies(nullptr, 0)) {
            return ReadBags(p12, nullptr, budget, parts);
        }
        if (macVerifies("", 0)) {
            return ReadBags(p12, "", budget, parts);
        }
        bool verified = false;
        const bool opened =
            std::any_of(typed.begin(), typed.end(), [&](const std::string& password) {
                const bool opens = macVerifies(password.c_str(), -1);
                verified = verified || opens;
                return opens && ReadBags(p12, password.c_str(), budget, parts);
            });
        if (macFailed != nullptr) {
            *macFailed = !verified && !refused;
        }
        return opened;
    }
    std::vector<const char*> candidates = {nullptr, ""};
    for (const std::string& password : typed) {
        candidates.push_back(password.c_str());
    }
    return std::any_of(candidates.begin(), candidates.end(), [&](const char* password) {
        return ReadBags(p12, password, budget, parts);
    });
}

std::string ConvertPassword(std::u16string_view password) {
    return shell::WideToMbyte(password, g_wLanguage == shell::kLanguageCroatian ? 1250 : 1252);
}

std::vector<std::string> TypedPasswordForms(const std::string& codePageForm,
                                            const std::string& utf8Form) {
    std::vector<std::string> forms;
    forms.reserve(3);  // no reallocation leaves an unwiped copy behind
    const auto add = [&forms](const std::string& form) {
        if (!form.empty() && std::find(forms.begin(), forms.end(), form) == forms.end()) {
            forms.push_back(form);
        }
    };
    add(codePageForm);
    add(utf8Form);
    std::string oldTools;
    oldTools.reserve(2 * utf8Form.size());
    for (const char c : utf8Form) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            oldTools.push_back(c);
        } else {
            oldTools.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            oldTools.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    add(oldTools);
    OPENSSL_cleanse(oldTools.data(), oldTools.size());
    return forms;
}

}  // namespace quillmount
