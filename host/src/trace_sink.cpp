#include "vw_host/trace_sink.h"

#include <string>

namespace vw::host {

namespace {

template <typename... Values>
std::string line(const char *name, Values... values) {
    std::string text = name;
    ((text += ' ', text += std::to_string(values)), ...);
    return text;
}

}  // namespace

std::string TraceSink::text() const {
    std::string all;
    for (const std::string &l : lines_) {
        all += l;
        all += '\n';
    }
    return all;
}

void TraceSink::on_char(int ch) { add(line("CHAR", ch)); }
void TraceSink::on_char_typed(int ch, int type) { add(line("CHAR_TYPED", ch, type)); }
void TraceSink::on_special_char(int code, int type) { add(line("SPECIAL_CHAR", code, type)); }
void TraceSink::on_attr(int code, bool on) { add(line("ATTR", code, on ? 1 : 0)); }
void TraceSink::on_char_height(int height) { add(line("CHAR_HEIGHT", height)); }
void TraceSink::on_para_align(int align) { add(line("PARA_ALIGN", align)); }
void TraceSink::on_para_indents(int32_t left, int32_t right, int32_t first) {
    add(line("PARA_INDENTS", left, right, first));
}
void TraceSink::on_tabs_begin() { add("TABS_BEGIN"); }
void TraceSink::on_tab_stop(const SoTabStop &stop) {
    add(line("TAB_STOP", stop.type, stop.align_char, stop.leader, stop.position));
}
void TraceSink::on_tabs_end() { add("TABS_END"); }
void TraceSink::on_para_margins(int32_t left, int32_t right) { add(line("PARA_MARGINS", left, right)); }
int TraceSink::on_break(int kind) {
    add(line("BREAK", kind));
    if (answer_)
        return answer_(kind);
    return kind == SO_BREAK_DOCUMENT_END ? 1 : 0;
}
void TraceSink::on_section(int value) { add(line("SECTION", value)); }
void TraceSink::on_font(unsigned font_index) { add(line("FONT", font_index)); }
void TraceSink::on_para_spacing(int kind, unsigned spacing, int a, int b) {
    add(line("PARA_SPACING", kind, spacing, a, b));
}

}  // namespace vw::host
