// camsim-strip: prints the frame number burned into each picture file given, or "-" when the
// strip cannot be read. Exit status 1 if any could not be read.
#include "frame_code.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: camsim-strip PICTURE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const cv::Mat picture = cv::imread(argv[i], cv::IMREAD_COLOR);
        std::optional<uint32_t> n;
        if (!picture.empty())
            n = camsim::decode_frame_number(picture.data, picture.cols, picture.rows, picture.step, picture.channels());
        if (n)
            std::printf("%s %u\n", argv[i], *n);
        else {
            std::printf("%s -\n", argv[i]);
            status = 1;
        }
    }
    return status;
}
