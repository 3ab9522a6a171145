/*
 * Offers the C++ decoder object to C callers through an opaque handle. Create hands out the
 * object's own address, the other calls cast it back, and destroy ends its life, after which the
 * handle must not be used. Create, open and decode catch what is thrown beneath them and answer
 * with null, 0 or the current verdict.
 */
#include "codec/h264/zelta_h264_decoder.h"

#include <new>

#include "codec/h264/ZeltaH264Decoder.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"

// The handle is the object's address; the C type only keeps handles apart from other pointers.
struct zelta_h264_decoder {};

namespace {

// Holds only for pointers that came from handleOf: the cast checks nothing.
codec::h264::ZeltaH264Decoder* objectOf(zelta_h264_decoder* handle) {
    return reinterpret_cast<codec::h264::ZeltaH264Decoder*>(handle);
}

zelta_h264_decoder* handleOf(codec::h264::ZeltaH264Decoder* object) {
    return reinterpret_cast<zelta_h264_decoder*>(object);
}

// No exception crosses into C: one that escapes is traced and the call answers as a failure.
void traceEscaped(const char* function) {
    try {
        // Throws the current exception again to sort it by type, so this may run only inside a
        // catch block; elsewhere the program would terminate.
        throw;
    } catch (const foundation::Exception& exception) {
        foundation::traceObject(&exception);
    } catch (const std::exception& exception) {
        foundation::tracePrint("%s: %s\n", function, exception.what());
    } catch (...) {
        foundation::tracePrint("%s: unknown exception\n", function);
    }
}

}  // namespace

extern "C" {

zelta_h264_decoder* zelta_h264_decoder_create(void) {
    try {
        // When the object itself cannot be allocated, new gives null and no exception, and the
        // null passes through as the answer.
        return handleOf(new (std::nothrow) codec::h264::ZeltaH264Decoder());
    } catch (...) {
        // The validator made with the object may still run out of memory.
        traceEscaped(__func__);
        return nullptr;
    }
}

int zelta_h264_decoder_open(zelta_h264_decoder* handle, int width, int height) {
    if (handle == nullptr) {
        return 0;
    }
    try {
        return objectOf(handle)->open(width, height) ? 1 : 0;
    } catch (...) {
        traceEscaped(__func__);
        // The opening may have stopped halfway. Closing leaves the handle without a context, so
        // decode reports verdict 3 until an open succeeds.
        objectOf(handle)->close();
        return 0;
    }
}

int zelta_h264_decoder_decode(zelta_h264_decoder* handle, const unsigned char* data, int length,
                              unsigned char* out, int outSize, int* validation, int layout) {
    if (handle == nullptr) {
        return 0;
    }
    codec::h264::ZeltaH264Decoder& decoder = *objectOf(handle);
    codec::h264::ZeltaH264Decoder::Result result;
    try {
        // A null pointer or a length of 0 or less becomes an empty span; a length of -1 would
        // otherwise turn into a huge size_t. Empty data counts as too short to decode, and an
        // empty out makes the copy fail.
        const std::size_t inLength = data != nullptr && length > 0 ? static_cast<std::size_t>(length) : 0;
        const std::size_t outLength = out != nullptr && outSize > 0 ? static_cast<std::size_t>(outSize) : 0;
        result = decoder.decode({data, inLength}, {out, outLength}, layout);
    } catch (...) {
        traceEscaped(__func__);
        result.consumed = 0;
        // The exception came before result was assigned, so the verdict is asked of the object.
        result.validation = decoder.validationResult();
    }
    if (validation != nullptr) {
        *validation = result.validation;
    }
    return result.consumed;
}

void zelta_h264_decoder_flush(zelta_h264_decoder* handle) {
    if (handle != nullptr) {
        objectOf(handle)->flush();
    }
}

void zelta_h264_decoder_destroy(zelta_h264_decoder* handle) {
    // Deleting null does nothing, so this needs no check of its own.
    delete objectOf(handle);
}

void zelta_h264_decoder_free(void) {}

}  // extern "C"
