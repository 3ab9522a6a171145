/* A host of libvelmora.so written in C: asks the exported detector about the first picture of
   an H.264 file and prints its answer. Usage: detect_key_picture FILE MARK */
#include <stdio.h>
#include <stdlib.h>

void* Init(void);
void PostProcessing(void);
int WM_detect(const unsigned char* data, unsigned length, int mark);

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: detect_key_picture FILE MARK\n");
        return 2;
    }
    FILE* file = fopen(argv[1], "rb");
    if (file == NULL) {
        perror(argv[1]);
        return 1;
    }
    static unsigned char data[1 << 20];
    const size_t length = fread(data, 1, sizeof data, file);
    fclose(file);
    if (Init() == NULL) {
        return 1;
    }
    const int answer = WM_detect(data, (unsigned)length, atoi(argv[2]));
    PostProcessing();
    printf("%d\n", answer);
    return 0;
}
