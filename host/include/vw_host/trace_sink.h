// The trace: one line per output call, the form of every golden test and
// bug report. The user words are left out. Lines, with decimal values:
//
//   CHAR ch                    CHAR_TYPED ch type      SPECIAL_CHAR code type
//   ATTR code on               CHAR_HEIGHT height      FONT index
//   PARA_ALIGN align           PARA_INDENTS left right first
//   PARA_MARGINS left right    PARA_SPACING kind spacing a b
//   TABS_BEGIN                 TAB_STOP type align_char leader position
//   TABS_END                   BREAK kind              SECTION value
#pragma once

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "vw_host/sink.h"

namespace vw::host {

class TraceSink : public Sink {
public:
    // Decides SO_BREAK's answer; by default 1 only at the end of the
    // document, so that one VwStreamRead delivers the whole text.
    using BreakAnswer = std::function<int(int kind)>;

    explicit TraceSink(BreakAnswer answer = {}) : answer_(std::move(answer)) {}

    const std::vector<std::string> &lines() const { return lines_; }
    std::vector<std::string> take() { return std::exchange(lines_, {}); }
    void clear() { lines_.clear(); }
    void set_break_answer(BreakAnswer answer) { answer_ = std::move(answer); }
    // All lines, each ended by a newline.
    std::string text() const;

    void on_char(int ch) override;
    void on_char_typed(int ch, int type) override;
    void on_special_char(int code, int type) override;
    void on_attr(int code, bool on) override;
    void on_char_height(int height) override;
    void on_para_align(int align) override;
    void on_para_indents(int32_t left, int32_t right, int32_t first) override;
    void on_tabs_begin() override;
    void on_tab_stop(const SoTabStop &stop) override;
    void on_tabs_end() override;
    void on_para_margins(int32_t left, int32_t right) override;
    int on_break(int kind) override;
    void on_section(int value) override;
    void on_font(unsigned font_index) override;
    void on_para_spacing(int kind, unsigned spacing, int a, int b) override;

private:
    void add(std::string line) { lines_.push_back(std::move(line)); }
    BreakAnswer answer_;
    std::vector<std::string> lines_;
};

}  // namespace vw::host
