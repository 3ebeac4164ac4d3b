// The command line as Windows holds it, in UTF-16: argv comes in the ANSI
// code page, which cannot spell every name, so a path in any language
// (C:\Users\山田\ログ\heard.log) would reach us as question marks on a
// Windows whose code page is not 932.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

const char* const* utf8_arguments(int* argc, char** argv) {
    static std::vector<std::string> texts;
    static std::vector<const char*> pointers;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argv;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 1 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        texts.push_back(text);
    }
    LocalFree(wide);
    for (const std::string& text : texts) pointers.push_back(text.c_str());
    pointers.push_back(nullptr);
    *argc = count;
    return pointers.data();
}

}  // namespace platform
