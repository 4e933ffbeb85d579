#include "quillmount/store/service_record_rows.h"

#include "quillmount/detail_messages.h"
#include "record/record_place.h"
#include "record/service_record.h"
#include "shell/text/encoding.h"

namespace quillmount {

namespace {

std::u16string Utf16(const std::string& utf8) {
    return shell::MbyteToWide(utf8);
}

constexpr shell::MessagePair kHolds = {
    u"The device holds what was stored on %1: %2, %3 days left.",
    u"Uređaj sadrži ono što je spremljeno %1: %2, preostalo dana: %3."};
constexpr shell::MessagePair kDiffers = {
    u"The device differs from what was stored on %1 (%2): store again.",
    u"Uređaj se razlikuje od spremljenog %1 (%2): spremite ponovno."};
constexpr shell::MessagePair kNoStore = {u"No store of this device is recorded.",
                                         u"Nije zabilježeno spremanje u ovaj uređaj."};
constexpr shell::MessagePair kSlotClient = {u"client certificate", u"certifikat klijenta"};
constexpr shell::MessagePair kSlotKey = {u"client key", u"ključ klijenta"};
constexpr shell::MessagePair kSlotRoot = {u"root certificate", u"glavni certifikat"};
constexpr shell::MessagePair kDiffersFromFiles = {
    u"The device differs from the files (%1): store again.",
    u"Uređaj se razlikuje od datoteka (%1): spremite ponovno."};

std::u16string SlotNames(const std::vector<std::string>& slots) {
    std::u16string names;
    for (const std::string& slot : slots) {
        const shell::MessagePair& name = slot == "client" ? kSlotClient
                                         : slot == "key"  ? kSlotKey
                                                          : kSlotRoot;
        names += (names.empty() ? u"" : u", ") + std::u16string(shell::PickText(name));
    }
    return names;
}

}  // namespace

void FillDevice(record::ServiceRow& row, const DeviceLink& link) {
    ObxDeviceIdentity identity{};
    if (link.m_pfnDeviceIdentity == nullptr || link.m_pfnDeviceIdentity(&identity) != 1) {
        return;
    }
    identity.serial[sizeof(identity.serial) - 1] = '\0';
    identity.address[sizeof(identity.address) - 1] = '\0';
    row.deviceSerial = identity.serial;
    row.deviceAddress = identity.address;
    row.vendorId = identity.vendor_id;
    row.productId = identity.product_id;
}

record::CertificateColumns CertificateRow(const CertificateFacts& facts, const std::string& md5) {
    return {facts.subject,           facts.issuer, facts.serial, IsoTime(facts.notBefore),
            IsoTime(facts.notAfter), md5};
}

record::ServiceRow StoreRow(const SaveResult& result, const DeviceLink& link,
                            const std::string& program, bool interrupted) {
    record::ServiceRow row;
    row.program = program;
    row.operation = record::kOperationStore;
    row.outcome = record::OutcomeOf(result.ok, interrupted);
    if (!result.ok && result.partialLoad) {
        row.outcome = record::kOutcomePartial;
    } else if (!result.ok && interrupted && result.loadClosed) {
        row.outcome = record::kOutcomeUnverified;
    }
    row.message = shell::WideToMbyte(result.message);
    if (row.message.empty() && result.partialLoad) {
        row.message = shell::WideToMbyte(shell::PickText(DetailOf(DetailMessage::PartialLoad)));
    }
    FillDevice(row, link);
    if (!result.changedTo.empty()) {
        // The row is about the device the load began in; its message names both.
        row.deviceSerial = result.device;
    }
    row.oib = result.oib;
    row.url = result.url;
    if (result.report && result.report->client) {
        row.client = CertificateRow(*result.report->client, result.clientMd5);
    } else {
        row.client.md5 = result.clientMd5;
    }
    if (result.report && result.report->root) {
        row.root = CertificateRow(*result.report->root, result.rootMd5);
    } else {
        row.root.md5 = result.rootMd5;
    }
    row.keyMd5 = result.keyMd5;
    if (result.ok) {
        // What the read-back proved the three check records hold.
        row.checkClient = result.oib + "," + result.clientMd5;
        row.checkKey = result.oib + "," + result.keyMd5;
        row.checkRoot = result.oib + "," + result.rootMd5;
    }
    return row;
}

std::string CheckRecordText(const std::string& response) {
    std::string first;
    std::string second;
    if (!ParseCheckRecord(response, first, second)) {
        return response;
    }
    return first + "," + second;
}

record::Comparison CompareDeviceWithRecord(const DeviceLink& link,
                                           const record::CheckRecords& device,
                                           std::string* unreadable, std::time_t now) {
    record::ServiceRow identity;
    FillDevice(identity, link);
    std::optional<record::ServiceRow> last;
    if (!identity.Device().empty()) {
        record::Failure failure;
        auto db = record::ServiceRecord::Open(record::DatabaseFile(), false, failure);
        if (db) {
            last = db->LastStore(identity.Device(), failure);
        }
        if (failure && unreadable != nullptr) {
            *unreadable = failure.reason;
        }
    }
    const record::CheckRecords normalised{
        CheckRecordText(device.client), CheckRecordText(device.key), CheckRecordText(device.root)};
    return record::CompareWithRecord(last, normalised, now);
}

std::u16string ComparisonText(const record::Comparison& c) {
    const std::u16string date = Utf16(c.storedAt.substr(0, 10));
    switch (c.state) {
        case record::DeviceAgainstRecord::Matches:
            return shell::FillText(kHolds, {date, Utf16(c.clientSubject),
                                            Utf16(c.daysLeft ? std::to_string(*c.daysLeft) : "?")});
        case record::DeviceAgainstRecord::Differs:
            return shell::FillText(kDiffers, {date, SlotNames(c.differingSlots)});
        case record::DeviceAgainstRecord::NoStoreRecorded:
            break;
    }
    return std::u16string(shell::PickText(kNoStore));
}

std::u16string DiffersFromFilesText(const std::vector<std::string>& slots) {
    return shell::FillText(kDiffersFromFiles, {SlotNames(slots)});
}

const char* ComparisonKey(record::DeviceAgainstRecord state) {
    switch (state) {
        case record::DeviceAgainstRecord::Matches:
            return "matches";
        case record::DeviceAgainstRecord::Differs:
            return "differs";
        case record::DeviceAgainstRecord::NoStoreRecorded:
            break;
    }
    return "no_store_recorded";
}

}  // namespace quillmount
