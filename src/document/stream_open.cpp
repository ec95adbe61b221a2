// Opening a document: header check, page table walk, page order by page
// number, the positions of the first pages, and the default format line.
#include <cstring>

#include "document/document_codes.h"
#include "document/format_line.h"
#include "document/page_table.h"
#include "input/byte_reader.h"
#include "voduv_oduz/decode.h"
#include "voduv_oduz/filter.h"

namespace {

constexpr int kKindAndNumber = 4;  // the bytes of an entry that the table walk reads first

void fill_info(FilterInfo *info) {
    info->flag = 1;
    std::memcpy(info->name, VwVevuOverlayId[0].name, std::strlen(VwVevuOverlayId[0].name) + 1);
}

void reset_character_state(VevuSave &save) {
    save.resume_pos = 0;
    save.mode_flags = 0;
    save.attr_flags = 0;
    save.char_height = vw::kPlainHeight;
    save.last_attr = vw::kRestingAttr;
    save.font_index = 0;
}

}  // namespace

extern "C" int32_t VwStreamOpen(CharFile *reader, int32_t, int32_t, FilterInfo *info,
                                VevuProc *proc) {
    if (info != nullptr)
        fill_info(info);
    proc->char_file = reader;
    VevuSave &save = proc->save;
    reset_character_state(save);
    std::memset(proc->tabs, 0, sizeof proc->tabs);
    std::memset(proc->tab_decimal, 0, sizeof proc->tab_decimal);

    // The table of 256 or 130 slots follows the header; the data area
    // follows the table.
    int32_t slot_count = get_int(proc);
    int32_t entry_count = get_int(proc);
    if (slot_count != 256 && slot_count != 130)
        return VW_FAILURE;
    proc->data_base = static_cast<int16_t>(vw::kTableStart + vw::kEntrySize * slot_count);

    // by_number[p] is the index of the entry of page p, 0 for none. Entry 0
    // can never be a page: 0 also ends page_order.
    uint8_t by_number[VW_MAX_PAGES + 1] = {};
    std::memset(proc->page_order, 0, sizeof proc->page_order);
    proc->page_start[0] = 0;
    proc->page_len[0] = 0;
    save.format_pos = VW_NO_POS;

    for (int32_t index = 0; index < entry_count; ++index) {
        int32_t kind = get_int(proc);
        int32_t number = get_int(proc);
        if (kind == vw::kKindFormat && number == vw::kFormatNumber) {
            VwCharSeek(reader, vw::kPositionFields - kKindAndNumber, 1);
            int32_t offset_lo = get_int(proc);
            int32_t block = get_int(proc);
            get_int(proc);  // the length of the default format line is not used
            save.format_pos = vw::text_offset(offset_lo, block, proc->data_base);
        } else {
            VwCharSeek(reader, vw::kEntrySize - kKindAndNumber, 1);
            // An index that does not fit in a byte is read, to stay in step
            // with the table, but never taken for another entry's index.
            if (kind == vw::kKindPage && number >= 1 && number <= VW_MAX_PAGES && index <= 255)
                by_number[number] = static_cast<uint8_t>(index);
        }
    }
    if (save.format_pos == VW_NO_POS)
        return VW_FAILURE;

    int pages = 0;
    for (int32_t number = 1; number <= entry_count && number <= VW_MAX_PAGES; ++number) {
        uint8_t entry = by_number[number];
        if (entry == 0)
            continue;
        if (pages < VW_CACHED_PAGES) {
            VwCharSeek(reader, vw::entry_position_field(entry), 0);
            int32_t offset_lo = get_int(proc);
            int32_t block = get_int(proc);
            int32_t length = get_int(proc);
            proc->page_start[pages] = vw::text_offset(offset_lo, block, proc->data_base);
            proc->page_len[pages] = static_cast<int16_t>(length);
        }
        proc->page_order[pages++] = entry;
    }
    proc->page_order[pages] = 0;

    save.page_index = 0;
    save.line_spacing = vw::kSingleSpacing;
    save.resume_pos = proc->page_start[0];
    save.page_length = proc->page_len[0];

    VwCharSeek(reader, static_cast<int32_t>(save.format_pos), 0);
    save.format_pos = VW_NO_POS;
    proc->ruler_pos = VW_NO_POS;
    int mark = vw::get_byte(reader);
    save.page_used = 1;
    if (mark != vw::kFormatMark)
        return VW_FAILURE;
    process_format(proc);

    std::memcpy(proc->default_tabs, proc->tabs, sizeof proc->default_tabs);
    proc->default_right_margin = save.right_margin;
    save.page_used = 0;
    VwCharSeek(reader, static_cast<int32_t>(save.resume_pos), 0);
    return 0;
}
