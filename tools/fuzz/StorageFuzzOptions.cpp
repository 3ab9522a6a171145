// AddressSanitizer's settings for the storage fuzz targets and their replay drivers, read at
// start-up of a sanitized build (elsewhere nothing calls this); ASAN_OPTIONS still overrides.
//
// Each input runs most of the engine: its many small allocations are freed within the input,
// and the default quarantine (256 MiB) handed every new one memory never touched before, so
// page faults and the allocator's fill of fresh memory took about a third of a run. A run frees
// well under 1 MiB: 32 MiB still holds the frees of dozens of inputs, so a use after free within
// an input is caught as before.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}
