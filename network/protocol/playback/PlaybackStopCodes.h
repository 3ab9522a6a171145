#pragma once

namespace network {

// Why a played stream stopped: the stop code IPlaybackListener::playbackStopped is given, as the
// recorder's stop packet carries it or as the local client makes it from its player's reason.
// One home for every code, so none is written as a bare number.

constexpr int kStopUnknown = 0;
constexpr int kStopUserRequest = 1;  // a pause stopped the stream
constexpr int kStopNotFound = 2;     // nothing to play
constexpr int kStopEndOfData = 3;    // the recorder's: the interval or the data ended
constexpr int kStopStepDone = 4;     // a step or a jump has sent its frames
constexpr int kStopOverwritten = 5;  // the data was overwritten, or could not be read
constexpr int kStopReadFail = 6;     // the medium failed a read the play needed

// The clients' own: the request has ended. The remote client reports the recorder's end of data
// as this.
constexpr int kStopEndOfRequest = 10;

}  // namespace network
