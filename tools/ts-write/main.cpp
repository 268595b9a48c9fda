// ts-write [--h265] [--rate N] IN OUT: an Annex-B H.264 (or H.265) stream as a TS recording in the
// devices' dialect.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ts_write.h"

int main(int argc, char **argv)
{
    tswrite::Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "--h265") == 0) {
            options.h265 = true;
        } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
            options.frameRate = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            break;
        }
    }
    if (argc - i != 2 || options.frameRate == 0) {
        std::fprintf(stderr, "usage: ts-write [--h265] [--rate N] IN OUT\n");
        return 2;
    }
    if (!tswrite::WriteTsFromAnnexB(argv[i], argv[i + 1], options)) {
        std::fprintf(stderr, "ts-write: cannot write %s from %s\n", argv[i + 1], argv[i]);
        return 1;
    }
    return 0;
}
