#include "vw_host/document.h"

#include <cstring>
#include <new>

namespace vw::host {

namespace {

std::string message_of(Error::Kind kind, int error_number) {
    if (kind == Error::Kind::not_multimate)
        return "not a MultiMate document";
    return std::string("cannot read: ") + std::strerror(error_number);
}

}  // namespace

Error::Error(Kind kind, int error_number)
    : std::runtime_error(message_of(kind, error_number)),
      kind_(kind),
      errno_(kind == Kind::cannot_read ? error_number : 0) {}

// Stands between the filter and the caller's sink: forwards every output
// call, answers SO_BREAK for the Document and watches the page index.
class Document::Relay final : public Sink {
public:
    explicit Relay(Document &doc) : doc_(doc), out_(doc.sink_) {}

    void on_char(int ch) override { out_.on_char(ch); }
    void on_char_typed(int ch, int type) override { out_.on_char_typed(ch, type); }
    void on_special_char(int code, int type) override { out_.on_special_char(code, type); }
    void on_attr(int code, bool on) override { out_.on_attr(code, on); }
    void on_char_height(int height) override { out_.on_char_height(height); }
    void on_para_align(int align) override { out_.on_para_align(align); }
    void on_para_indents(int32_t left, int32_t right, int32_t first) override {
        out_.on_para_indents(left, right, first);
    }
    void on_tabs_begin() override { out_.on_tabs_begin(); }
    void on_tab_stop(const SoTabStop &stop) override { out_.on_tab_stop(stop); }
    void on_tabs_end() override { out_.on_tabs_end(); }
    void on_para_margins(int32_t left, int32_t right) override { out_.on_para_margins(left, right); }
    void on_section(int value) override { out_.on_section(value); }
    void on_font(unsigned font_index) override { out_.on_font(font_index); }
    void on_para_spacing(int kind, unsigned spacing, int a, int b) override {
        out_.on_para_spacing(kind, spacing, a, b);
    }

    int on_break(int kind) override {
        // The page change, when there is one, has happened before this
        // break: page_index already names the page that follows.
        VevuSave place;
        VwGetData(&place, doc_.proc_);
        bool document_end = kind == SO_BREAK_DOCUMENT_END;
        if (!document_end && place.page_index != doc_.page_index_)
            out_.on_page_break();
        doc_.page_index_ = place.page_index;
        out_.on_break(kind);
        if (document_end) {
            doc_.saw_end_ = true;
            return 1;
        }
        return doc_.stop_at_paragraph_ ? 1 : 0;
    }

private:
    Document &doc_;
    Sink &out_;
};

Document::Document(HostFile &file, Sink &sink) : file_(file), sink_(sink) {
    relay_ = std::make_unique<Relay>(*this);
    proc_ = VwAllocProc();
    if (proc_ == nullptr)
        throw std::bad_alloc();
    HostFile::OpenScope scope(file_);
    VwLocalUp(file_.block(), &reader_, proc_);
    if (reader_ == nullptr) {
        VwFreeProc(proc_);
        throw std::bad_alloc();
    }
    route_to(proc_, relay_.get());
    int opened = VwStreamOpen(reader_, VW_VEVU_FILE_ID, 0, &info_, proc_);
    if (opened != 0 || file_.read_error() != 0) {
        int error = file_.read_error();
        BlockFile *back = nullptr;
        VwLocalDown(reader_, &back, nullptr);
        VwFreeProc(proc_);
        if (error != 0)
            throw Error(Error::Kind::cannot_read, error);
        throw Error(Error::Kind::not_multimate, 0);
    }
    VwStreamSection(reader_, proc_);
    VevuSave place;
    VwGetData(&place, proc_);
    page_index_ = place.page_index;
}

Document::~Document() {
    BlockFile *back = nullptr;
    VwLocalDown(reader_, &back, nullptr);
    VwFreeProc(proc_);
}

void Document::check_file() {
    if (file_.read_error() != 0)
        throw Error(Error::Kind::cannot_read, file_.read_error());
}

void Document::read(bool to_end) {
    HostFile::OpenScope scope(file_);
    stop_at_paragraph_ = !to_end;
    saw_end_ = false;
    VwStreamRead(reader_, proc_);
    if (saw_end_)
        ended_ = true;
    check_file();
}

bool Document::read_paragraph() {
    if (ended_)
        return false;
    read(false);
    return !ended_;
}

void Document::read_to_end() {
    if (!ended_)
        read(true);
}

Bookmark Document::tell() {
    VwStreamTell(reader_, proc_);
    Bookmark place;
    VwGetData(&place, proc_);
    return place;
}

void Document::seek(const Bookmark &place) {
    HostFile::OpenScope scope(file_);
    VwSetData(&place, proc_);
    VwStreamSeek(reader_, proc_);
    page_index_ = place.page_index;
    ended_ = false;
    check_file();
}

}  // namespace vw::host
