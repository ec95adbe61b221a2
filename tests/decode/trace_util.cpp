#include "trace_util.h"

#include <algorithm>
#include <cstring>

namespace vw::test::decode {

namespace {

bool starts_with(const std::string &text, const char *head) {
    return text.rfind(head, 0) == 0;
}

}  // namespace

Lines cat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

int spacing_twips(char code) {
    switch (code) {
    case '1': return 240;
    case '2': return 480;
    case '3': return 720;
    case '+': return 360;
    case 'H': return 120;
    case '=': return 600;
    case 'Q': return 60;
    default: return 240;
    }
}

Lines ruler(int margin, int spacing, const std::vector<int> &stops) {
    Lines lines = {"PARA_MARGINS 0 " + std::to_string(margin * 144), "PARA_INDENTS 0 0 0",
                   "PARA_SPACING 2 " + std::to_string(spacing) + " 0 0"};
    Lines stop_lines = tab_stops(stops);
    lines.insert(lines.end(), stop_lines.begin(), stop_lines.end());
    return lines;
}

Lines ruler(const FormatLine &line) { return ruler(line.margin, spacing_twips(line.spacing), line.stops); }

Lines tab_stops(const std::vector<int> &stops, const std::vector<int> &decimal) {
    Lines lines = {"TABS_BEGIN"};
    for (int stop : stops) {
        bool is_decimal = std::find(decimal.begin(), decimal.end(), stop) != decimal.end();
        lines.push_back(std::string("TAB_STOP ") + (is_decimal ? "4" : "1") + " 46 0 " +
                        std::to_string(stop * 144));
    }
    lines.push_back("TABS_END");
    return lines;
}

Lines entry(int height, unsigned font) {
    return {"CHAR_HEIGHT " + std::to_string(height), "FONT " + std::to_string(font)};
}

Lines first_call_prefix(const FormatLine &line) { return cat({entry(), ruler(line), {"PARA_ALIGN 1"}}); }

Split split_call(const Lines &lines) {
    Split split;
    size_t i = 0;
    auto at = [&](const char *head) { return i < lines.size() && starts_with(lines[i], head); };
    while (at("ATTR ") && lines[i].size() > 2 && lines[i].compare(lines[i].size() - 2, 2, " 1") == 0)
        ++i;
    const char *fixed[] = {"CHAR_HEIGHT ", "FONT ", "PARA_MARGINS ", "PARA_INDENTS 0 0 0",
                           "PARA_SPACING ", "TABS_BEGIN"};
    bool ok = true;
    for (const char *head : fixed) {
        if (!at(head)) {
            ok = false;
            break;
        }
        ++i;
    }
    if (ok) {
        while (at("TAB_STOP "))
            ++i;
        ok = at("TABS_END");
        if (ok)
            ++i;
        ok = ok && i < lines.size() && lines[i] == "PARA_ALIGN 1";
        if (ok)
            ++i;
    }
    if (!ok) {
        split.body = lines;
        return split;
    }
    split.prefix.assign(lines.begin(), lines.begin() + static_cast<long>(i));
    split.body.assign(lines.begin() + static_cast<long>(i), lines.end());
    split.ok = true;
    return split;
}

PageOptions at_offset(uint32_t offset) {
    PageOptions options;
    options.at = offset;
    return options;
}

PageOptions with_length(int16_t length) {
    PageOptions options;
    options.length = length;
    return options;
}

VevuSave save_area(const Session &session) {
    VevuSave save;
    VwGetData(&save, session.proc);
    return save;
}

Split read_recording_used(Session &session, std::vector<int> &used) {
    session.sink.set_break_answer([&session, &used](int kind) {
        used.push_back(save_area(session).page_used);
        return kind == 2 ? 1 : 0;
    });
    return split_call(session.read());
}

Lines read_paragraph(Session &session) {
    session.sink.set_break_answer([](int) { return 1; });
    Lines lines = session.read();
    session.sink.set_break_answer({});
    return lines;
}

std::vector<Call> read_by_paragraph(Session &session, size_t limit) {
    std::vector<Call> calls;
    while (calls.size() < limit) {
        Call call;
        call.place = session.tell();
        call.lines = read_paragraph(session);
        bool ended = !call.lines.empty() && call.lines.back() == "BREAK 2";
        calls.push_back(std::move(call));
        if (ended)
            break;
    }
    return calls;
}

Lines joined(const std::vector<Call> &calls) {
    Lines all;
    for (const Call &call : calls)
        all.insert(all.end(), call.lines.begin(), call.lines.end());
    return all;
}

}  // namespace vw::test::decode
