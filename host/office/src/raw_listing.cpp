#include "raw_listing.h"

#include <string_view>

namespace vw::host {

void RawListing::line_start(Level level, const char *name) {
    if (level == Level::closes && depth_ > 0)
        --depth_;
    for (int i = 0; i < depth_; ++i)
        out_.put("  ");
    out_.put(name);
    out_.put('(');
}

void RawListing::line_end(Level level) {
    out_.put(")\n");
    if (level == Level::opens)
        ++depth_;
}

void RawListing::call(Level level, const char *name, const librevenge::RVNGPropertyList *props) {
    line_start(level, name);
    if (props != nullptr) {
        librevenge::RVNGString listed = props->getPropString();
        out_.put(std::string_view(listed.cstr(), static_cast<size_t>(listed.size())));
    }
    line_end(level);
}

void RawListing::put_text(Level level, const char *name, const librevenge::RVNGString &text) {
    line_start(level, name);
    out_.put("text: ");
    out_.put(std::string_view(text.cstr(), static_cast<size_t>(text.size())));
    line_end(level);
}

}  // namespace vw::host
