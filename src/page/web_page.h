// The page's files, built into the program from web/ (cmake/embed_web.cmake).
#pragma once

namespace page {

struct page_file {
    const char* path;  // "/index.html", "/app.js", "/style.css"
    const char* bytes;
    int size;
    const char* gzipped;  // the same, gzip-compressed
    int gzipped_size;
    const char* etag;  // "CRC-SIZE", quotes included: the content's validator
};

extern const page_file PAGE_FILES[];
extern const int PAGE_FILE_COUNT;

}  // namespace page
