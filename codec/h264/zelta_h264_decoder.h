/* The H.264 decoding interface that libvelmora.so exports: one decoder object per handle over
   FFmpeg's H.264 decoder, with the video-mark validation beside it.

   zelta_h264_decoder_create      a new object, not opened; null when memory runs out.
   zelta_h264_decoder_open        (re)opens it; the size is recorded only, pictures take the
                                  stream's size. 1 on success, 0 on failure or a null handle.
   zelta_h264_decoder_decode      decodes one access unit (data, length) and copies the picture
                                  into out in the layout: 0 a YV12 frame (w*h*3/2 bytes), 1 or 2
                                  the picture as the top or bottom field of a YV12 frame of twice
                                  its height (3*w*h bytes); any other layout copies nothing.
                                  Answers length when a picture came out and was copied, else 0.
                                  A picture that needs more than outSize bytes is not copied.
                                  Units under 20 bytes are not decoded. Unless the handle is null,
                                  stores the validation result in *validation (when not null):
                                  0 under way, 1 marked and valid, 2 mark mismatch, 3 marks
                                  missing or no decoder opened, 4 unmarked stream. Show a picture
                                  only for 1 and 4.
   zelta_h264_decoder_flush       drops the pictures the decoder holds back; the mark parameter
                                  stays.
   zelta_h264_decoder_destroy     closes and deletes the object; nothing for a null handle.
   zelta_h264_decoder_free        releases process-wide decoder tables; FFmpeg keeps none, so it
                                  does nothing. Call it after the last object is destroyed.

   One object is used by one thread at a time; different objects may be used on different
   threads at once. */
#ifndef ZELTA_H264_DECODER_H
#define ZELTA_H264_DECODER_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zelta_h264_decoder zelta_h264_decoder;

__attribute__((visibility("default"))) zelta_h264_decoder* zelta_h264_decoder_create(void);
__attribute__((visibility("default"))) int zelta_h264_decoder_open(zelta_h264_decoder* handle, int width,
                                                                   int height);
__attribute__((visibility("default"))) int zelta_h264_decoder_decode(zelta_h264_decoder* handle,
                                                                     const unsigned char* data, int length,
                                                                     unsigned char* out, int outSize,
                                                                     int* validation, int layout);
__attribute__((visibility("default"))) void zelta_h264_decoder_flush(zelta_h264_decoder* handle);
__attribute__((visibility("default"))) void zelta_h264_decoder_destroy(zelta_h264_decoder* handle);
__attribute__((visibility("default"))) void zelta_h264_decoder_free(void);

#ifdef __cplusplus
}
#endif

#endif
