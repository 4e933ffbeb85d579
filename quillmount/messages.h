#pragma once
// quillmount/: the certificate loader, one folder per layer, each on the ones before it:
// certificates/ (reading and checking the files), store/ (the device binding and the store
// sequence), cli/ (quillmount-cli) and dialog/ (the windows). The texts of both languages, in
// this file, serve them all.
//
// The certificate loader's message pairs, named by position in two parallel tables.

#include <cstddef>

#include "shell/text/language.h"

namespace quillmount {

enum class LoaderMessage : std::size_t {
    OpenClientFailed,
    ParseClientFailed,
    ExtractClientFailed,
    MissingClientAttributes,
    OpenRootFailed,
    ParseRootFailed,
    ExtractRootFailed,
    ErrorCaption,
    SelectLanguage,
    AboutMenu,
    SearchingDevice,
    LibraryNotFound,
    DeviceConnected,
    DeviceNotConnected,
    LoadCertificateFailed,
    CertificateReadFailed,
    CertificateCheckFailed,
    ClientAlreadyLoaded,
    LoadClientCaption,
    RootAlreadyLoaded,
    LoadRootCaption,
    OpenLoadFailed,
    CloseLoadFailed,
    InvalidOib,
    InvalidUrl,
    EmptyUrl,
    UrlLoadFailed,
    UrlReadFailed,
    UrlSaveFailed,
    ModeProduction,
    ModeTest,
    SavingCertificates,
    ObxDeviceNotConnected,
    ClientCertificateEmpty,
    RootCertificateEmpty,
    InvalidSelection,
    NoCertificateSelected,
    OpenClientTitle,
    OpenRootTitle,
    ClientFilter,
    RootDerFilter,
    RootPemFilter,
    DeviceInUse,
    Count
};

// Both texts of the message, taken from the English and the Croatian table.
shell::MessagePair MessageOf(LoaderMessage message);

}  // namespace quillmount
