// The page's files, built into the program from web/ (cmake/embed_web.cmake).
#pragma once

namespace page {

struct page_file {
    const char* path;  // "/index.html", "/app.js", "/style.css"
    const char* bytes;
    int size;
};

extern const page_file PAGE_FILES[];
extern const int PAGE_FILE_COUNT;

}  // namespace page
