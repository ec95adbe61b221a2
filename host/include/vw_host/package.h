// The zip package of an OpenDocument or a WordprocessingML (DOCX) file,
// written by the host itself so that an entry is compressed while its
// generator writes it: a package holds the compressed entries, never the
// XML they came from.
//
//   Package package;
//   package.add_stored("mimetype", "application/vnd.oasis.opendocument.text");
//   Package::Entry &content = package.add("content.xml");
//   content.put(...);                 // an Output: compressed as it comes
//   package.write(out);               // the whole zip, in the order added
//
// An entry of add_stored is stored as it stands, with no extra field (an
// ODF package's first, so that a reader finds the package's kind at a
// fixed offset); those of add are deflated. Every entry carries the same
// time stamp, 2000-01-01 12:00 in DOS time whatever the time zone, so
// that the same document always gives the same bytes. Neither an entry
// nor the package may reach 4 GiB (no zip64): write() throws PackageError
// then.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vw_host/output.h"

namespace vw::host {

class PackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Package {
public:
    // An entry's bytes, compressed and checksummed as they are written.
    class Entry final : public Output {
    public:
        explicit Entry(std::string name, bool stored);
        ~Entry() override;
        const std::string &name() const { return name_; }

    protected:
        void drain(const char *data, size_t size) override;

    private:
        friend class Package;
        void start_stream(size_t size);
        void finish();

        struct Stream;
        std::string name_;
        bool stored_;
        bool finishing_ = false;
        bool finished_ = false;
        std::unique_ptr<Stream> stream_;
        std::string compressed_;
        uint32_t crc_ = 0;
        uint64_t size_ = 0;
    };

    Package();
    ~Package();

    Entry &add(std::string name);
    void add_stored(std::string name, std::string_view data);
    // Writes the package to `out`. Throws PackageError, OutputError.
    void write(Output &out);

private:
    std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace vw::host
