#pragma once

#include <filesystem>

#include "notifier/qt/NotifierServices.h"

namespace notifier {

// The event sound on one OpenAL source of the current context (the device wrapper's, made by
// the program before this). Each play reads the file again, so a replaced file is heard at the
// next event, then stops what still sounds and starts it. A missing or unreadable file, or no
// device, is silence and a trace: the operator is never stopped by a box for a sound.
class OpenAlEventSound final : public EventSound {
public:
    explicit OpenAlEventSound(std::filesystem::path file);
    ~OpenAlEventSound() override;
    OpenAlEventSound(const OpenAlEventSound&) = delete;
    OpenAlEventSound& operator=(const OpenAlEventSound&) = delete;

    void play() override;
    // Whether a device was there to play on.
    bool hasSource() const { return _ready; }
    // Whether the sound still sounds.
    bool playing() const;

private:
    std::filesystem::path _file;
    unsigned _source = 0;
    unsigned _buffer = 0;
    bool _ready = false;  // a context was current and the source was made
};

}  // namespace notifier
