// Built twice with different SEARCH_FOLDER values, so a test can tell which copy was loaded.
extern "C" __attribute__((visibility("default"))) const char* talvorin_search_folder() {
    return SEARCH_FOLDER;
}
