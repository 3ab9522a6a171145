/* Drives the six zelta_h264_decoder exports of libvelmora.so from C, as a host does:
   zelta_c_host STREAM.264 STREAM.cuts (the cuts: "size,pos" of each access unit). Every
   unit of an unmarked stream gives a picture with the verdict 4. Exits 0 when all checks hold. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec/h264/zelta_h264_decoder.h"

static int failures = 0;

/* Counts a failed condition and returns, so the later checks still run and main turns the count
   into its exit status. */
static void check(int holds, const char* what) {
    if (!holds) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

/* Gives the whole file in a malloc'd buffer that the caller frees, and its length in *size. NULL
   stands for a file that does not open, a failed allocation or a short read. */
static unsigned char* readAll(const char* path, long* size) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) {
        return NULL;
    }
    fseek(file, 0, SEEK_END);
    *size = ftell(file);
    fseek(file, 0, SEEK_SET);
    unsigned char* bytes = malloc((size_t)*size);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
        free(bytes);
        bytes = NULL;
    }
    fclose(file);
    return bytes;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: zelta_c_host STREAM.264 STREAM.cuts\n");
        return 2;
    }
    long size = 0;
    unsigned char* stream = readAll(argv[1], &size);
    FILE* cuts = fopen(argv[2], "r");
    if (stream == NULL || cuts == NULL) {
        fprintf(stderr, "cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }

    zelta_h264_decoder* decoder = zelta_h264_decoder_create();
    check(decoder != NULL, "create");
    /* -1 is none of the verdicts checked here, so a 3 or a 4 found afterwards must have been
       stored by the call. */
    int validation = -1;
    unsigned char probe[32] = {0};
    check(zelta_h264_decoder_decode(decoder, probe, 32, probe, 32, &validation, 0) == 0, "decode before open");
    check(validation == 3, "verdict 3 before open");
    check(zelta_h264_decoder_open(decoder, 352, 288) == 1, "open");

    int width = 352;
    int height = 288;
    /* Room for one 4:2:0 picture, a full luma plane and two quarter-size chroma planes: 352 * 288
       * 3 / 2 = 152064 bytes. */
    unsigned char* picture = malloc((size_t)(width * height * 3 / 2));
    long unitSize = 0;
    long position = 0;
    int units = 0;
    int pictures = 0;
    while (fscanf(cuts, "%ld,%ld", &unitSize, &position) == 2) {
        /* Tested before the pointer into the stream is formed. In a stream of 1000 bytes the cut
           "200,800" passes, while "201,800" counts as a failure and ends the loop. */
        if (position < 0 || unitSize <= 0 || position + unitSize > size) {
            check(0, "a cut inside the stream");
            break;
        }
        validation = -1;
        const int consumed = zelta_h264_decoder_decode(decoder, stream + position, (int)unitSize, picture,
                                                       width * height * 3 / 2, &validation, 0);
        ++units;
        /* A picture is counted only when the call reports the whole unit as consumed. */
        pictures += consumed == (int)unitSize;
        check(validation == 4, "verdict 4 for an unmarked stream");
    }
    /* Without units > 0 an empty cuts file would pass as 0 == 0. */
    check(units > 0 && pictures == units, "a picture for every unit");

    zelta_h264_decoder_flush(decoder);
    validation = -1;
    check(zelta_h264_decoder_decode(decoder, stream, 19, picture, width * height * 3 / 2, &validation, 0) == 0,
          "19 bytes decode nothing");
    /* The call that decodes nothing still stores a verdict, and the 4 shows that the flush did not
       clear it. */
    check(validation == 4, "the verdict from before");
    validation = -7;
    check(zelta_h264_decoder_decode(NULL, stream, (int)size, picture, 1, &validation, 0) == 0, "null handle");
    check(validation == -7, "nothing stored for a null handle");
    check(zelta_h264_decoder_open(NULL, 352, 288) == 0, "open of a null handle");
    /* Nothing is compared for the NULL calls to flush and destroy; getting past them is the test. */
    zelta_h264_decoder_flush(NULL);
    zelta_h264_decoder_destroy(decoder);
    zelta_h264_decoder_destroy(NULL);
    zelta_h264_decoder_free();

    free(picture);
    free(stream);
    fclose(cuts);
    if (failures == 0) {
        printf("zelta exports: %d units, %d pictures\n", units, pictures);
    }
    return failures == 0 ? 0 : 1;
}
