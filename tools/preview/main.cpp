// vesk_preview: the preview end to end in one command, with a summary of what it did.
#include <cstdio>
#include <stdexcept>

#include "PreviewJob.h"
#include "RunOptions.h"

int main(int argc, char** argv) {
    preview::RunOptions options;
    try {
        options = preview::ParseRunOptions(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "vesk_preview: %s\n%s", e.what(), preview::kUsage);
        return 2;
    }
    if (options.help) {
        std::printf("%s", preview::kUsage);
        return 0;
    }
    return preview::RunPreviewJob(options);
}
