#pragma once

namespace quillmount {

// Makes OpenSSL ready once per process, without reading any OpenSSL configuration file: the
// `default` provider and next to it `legacy`, which older PKCS#12 files need (RC2-40 is what
// Windows exported for years). Loading `legacy` alone would drop the implicit `default`, and
// every file would then fail as if its password were wrong. Safe from any thread.
void InitCrypto();

}  // namespace quillmount
