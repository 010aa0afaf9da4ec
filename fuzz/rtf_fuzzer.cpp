// Fuzz target: the RTF reader of the tooltips. Any bytes are read without a crash or a hang;
// a text that is read has a paragraph, and its runs are never empty and always differ in format
// from the run before them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check.h"
#include "controls/rtf_reader.h"

namespace {

bool SameFormat(const Controls::RtfRun& a, const Controls::RtfRun& b) {
    return a.bold == b.bold && a.italic == b.italic && a.underline == b.underline && a.strike == b.strike;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view rtf(reinterpret_cast<const char*>(data), size);
    const auto paragraphs = Controls::ReadRtf(rtf);
    if (!paragraphs) {
        return 0;
    }
    Fuzz::Require(!paragraphs->empty(), "RTF read without a paragraph");
    std::size_t bytes = 0;
    for (const Controls::RtfParagraph& paragraph : *paragraphs) {
        for (std::size_t i = 0; i < paragraph.runs.size(); ++i) {
            Fuzz::Require(!paragraph.runs[i].text.empty(), "an empty run");
            Fuzz::Require(i == 0 || !SameFormat(paragraph.runs[i - 1], paragraph.runs[i]), "neighbouring runs alike");
            bytes += paragraph.runs[i].text.size();
        }
    }
    // No character costs more than four bytes of UTF-8, and each needs at least one input byte.
    Fuzz::Require(bytes <= 4 * size, "more text than the input can hold");
    return 0;
}
