// kobri_probe: what a Windows program does with the link driver, with nothing of ours in between:
// LoadLibrary("kobri.dll") from the program's folder, GetProcAddress("_ikobri_entry"), wait for
// the device, send the diagnostic 193 and print its answer and how long it took. Exit 0 when the
// device answered with a data text that begins with "P", as the WiFi configurator requires.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "kobri/ikobri.h"

namespace {

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path, n < MAX_PATH ? n : 0);
    const auto slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : full.substr(0, slash);
}

}  // namespace

int main() {
    const std::wstring path = ProgramFolder() + L"\\kobri.dll";
    const HMODULE library = LoadLibraryW(path.c_str());
    if (library == nullptr) {
        std::printf("kobri_probe: kobri.dll not loaded (error %lu)\n", GetLastError());
        return 1;
    }
    // Through void*, as GetProcAddress's FARPROC is no function type of ours.
    const auto entry = reinterpret_cast<PFN_IKOBRI_ENTRY>(
        reinterpret_cast<void*>(GetProcAddress(library, KOBRI_ENTRY_NAME)));
    if (entry == nullptr) {
        std::printf("kobri_probe: no export %s\n", KOBRI_ENTRY_NAME);
        return 1;
    }
    iKOBRI* link = entry();
    if (link == nullptr) {
        std::printf("kobri_probe: %s gave no interface\n", KOBRI_ENTRY_NAME);
        return 1;
    }
    // The driver imports the device on its own thread; a few seconds is plenty on loopback.
    const ULONGLONG deadline = GetTickCount64() + 10000;
    while (!link->IsConnected() && GetTickCount64() < deadline) {
        Sleep(50);
    }
    if (!link->IsConnected()) {
        std::printf("kobri_probe: no device\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = link->SendCommand(193, "");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    int32_t length = 0;
    const char* response = link->GetResponse(&length);
    const std::string text = response != nullptr ? std::string(response) : std::string();
    std::printf("SendCommand(193) = %d in %lld ms: \"%s\"\n", static_cast<int>(result),
                static_cast<long long>(took.count()), text.c_str());
    return result == 0 && !text.empty() && text[0] == 'P' ? 0 : 1;
}
