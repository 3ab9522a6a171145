// OpenAL's library is not built with ThreadSanitizer: its threads hand data over through its
// own atomics, which the sanitizer cannot see, so it reports the copies on both sides as
// races inside the library. Those reports are about OpenAL, not about our use of it.
#if defined(__SANITIZE_THREAD__)
// The sanitizer's runtime looks this up in the program, so it must be visible to it.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "race:libopenal.so.1\n";
}
#endif
