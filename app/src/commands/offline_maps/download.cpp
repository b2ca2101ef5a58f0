// Region downloads with resume and verification, and the catalogue refresh.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "commands/offline_maps/download.hpp"

#include <fmt/format.h>
#include "commands/offline_maps/import.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"

namespace commands::offline_maps {

namespace fs = std::filesystem;
using support::fail;

using Kind = DownloadFailure::Kind;

namespace {

// Builds a failure carrying only its kind; the other fields keep the defaults of a
// default-constructed DownloadFailure, and the helpers below each start from it and fill one or
// two more.
DownloadFailure failure(Kind kind) {
    DownloadFailure f;
    f.kind = kind;
    return f;
}

DownloadFailure with_detail(Kind kind, std::string detail) {
    DownloadFailure f = failure(kind);
    f.detail = std::move(detail);
    return f;
}

DownloadFailure with_status(Kind kind, long status) {
    DownloadFailure f = failure(kind);
    f.status = status;
    return f;
}

// Kept records whether bytes already written to the partial file stay on disk, which display_text
// turns into a note that the download can be resumed.
DownloadFailure network_failure(Kind kind, const http::Failure& network, bool kept) {
    DownloadFailure f = failure(kind);
    f.network = network;
    f.kept = kept;
    return f;
}

// The time-out test comes first: a connect time-out is a time-out.
std::string network_message(const http::Failure& f) {
    if (f.timed_out) {
        return "Сервер не отвечает. Проверьте подключение к интернету.";
    }
    if (f.connect) {
        return "Не удалось связаться с сервером. Проверьте подключение к интернету.";
    }
    // Any other network failure shows the client's own text after a fixed prefix.
    return fmt::format("Ошибка связи с сервером: {}", f.text);
}

// The first byte of a "bytes START-END/TOTAL" range.
std::optional<std::uint64_t> range_start(const std::optional<std::string>& content_range) {
    // Returns nothing unless the header begins with "bytes " and has at least one digit directly
    // followed by '-'; for "bytes 500-999/1000" the loop stops at '-' with v = 500.
    if (!content_range) {
        return std::nullopt;
    }
    std::string_view s = *content_range;
    if (s.rfind("bytes ", 0) != 0) {
        return std::nullopt;
    }
    s.remove_prefix(6);
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    }
    if (i == 0 || i >= s.size() || s[i] != '-') {
        return std::nullopt;
    }
    return v;
}

// The last number of a "bytes START-END/TOTAL" range, when it is one.
std::optional<std::uint64_t> range_total(const std::optional<std::string>& content_range) {
    if (!content_range) {
        return std::nullopt;
    }
    const auto slash = content_range->rfind('/');
    if (slash == std::string::npos || slash + 1 == content_range->size()) {
        return std::nullopt;
    }
    std::uint64_t v = 0;
    for (std::size_t i = slash + 1; i < content_range->size(); ++i) {
        const char c = (*content_range)[i];
        // The bound check stops before v * 10 + 9 could exceed UINT64_MAX, so an overlong total
        // counts as unknown instead of wrapping.
        if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

// Whether the head announces more than `size` bytes in all, counting the
// `kept` bytes that the body is appended to.
bool beyond_size(const http::Head& head, std::uint64_t kept, std::uint64_t size) {
    // Subtracting min(kept, size) keeps the room from going below zero: with size 100 and kept 40,
    // a body length of 70 exceeds the 60 bytes left and is refused.
    if (head.content_length && *head.content_length > size - std::min(kept, size)) {
        return true;
    }
    const auto total = range_total(head.content_range);
    // A Content-Range total counts only on a 206 and is compared with the whole size, since it
    // describes the full file and not this body.
    return head.status == 206 && total && *total > size;
}

// Each server address gets its own base rules, with the shared cancel flag, CA file and low-speed
// limits from the configuration laid over them.
http::Rules rules_for(const Maps& maps, const std::string& base, const std::atomic<bool>* cancel) {
    http::Rules rules = http::rules_for_base(base);
    rules.cancel = cancel;
    rules.ca_file = maps.config().ca_file;
    rules.low_speed_bytes = maps.config().low_speed_bytes;
    rules.low_speed_window = maps.config().low_speed_window;
    return rules;
}

// The free space of a folder as a download writes into it: asked of the
// system again after every MiB, counted down in between.
class FreeSpace {
  public:
    FreeSpace(fs::path folder, std::uint64_t margin)
        : folder_(std::move(folder)), margin_(margin) {}

    // Whether n more bytes leave at least the margin free. A folder whose
    // space cannot be asked is not held back here; a failing write says why.
    bool allows(std::uint64_t n) {
        // The system is asked again on first use and once more than 1 MiB would pass since the
        // last answer: with 900 KiB counted and a 200 KiB piece, 1100 KiB exceeds the MiB and
        // statvfs runs again.
        if (!known_ || since_ + n > std::uint64_t{1} << 20) {
            struct statvfs st {};
            known_ = ::statvfs(folder_.c_str(), &st) == 0;
            // Free space is the blocks available to unprivileged users times the fragment size,
            // reset to zero when the call fails.
            free_ = known_ ? std::uint64_t{st.f_bavail} * st.f_frsize : 0;
            since_ = 0;
            if (!known_)
                return true;
        }
        // Tests free_ against the margin before subtracting, so neither subtraction can wrap.
        if (free_ < margin_ || free_ - margin_ < n)
            return false;
        free_ -= n;
        since_ += n;
        return true;
    }

  private:
    fs::path folder_;
    std::uint64_t margin_;
    bool known_ = false;
    std::uint64_t free_ = 0, since_ = 0;
};

// Closes the descriptor when it goes out of scope unless release took it back, so every early
// return from run_download closes the partial file.
class FileCloser {
  public:
    explicit FileCloser(int fd) : fd_(fd) {}
    ~FileCloser() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Hands the descriptor to the caller, who closes it explicitly to see an error close reports.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// Writes loop because write may take fewer bytes than asked; an interrupted call is retried and
// any other error returns false with errno left set for the caller.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Progress is only sent when an app is attached; otherwise the download runs silently.
void send_progress(const Maps& maps, const Progress& p) {
    if (maps.app()) {
        maps.app()->emit(kProgressEvent, lib::json_record::write(p));
    }
}

// Steps 4 to 12 of a download; the id is registered as downloading.
support::Result<void, DownloadFailure> run_download(Maps& maps, const CatalogRegion& row,
                                                    const std::atomic<bool>& cancel) {
    // The folder is created before anything else because the partial file and the installed region
    // both live in it.
    std::error_code ec;
    fs::create_directories(maps.folder(), ec);
    if (ec) {
        return fail(with_detail(Kind::FolderNotCreated, support::os_error_text(ec.value())));
    }
    auto client = http::Client::create(maps.config().connect_timeout, maps.config().read_timeout);
    if (!client) {
        return fail(with_detail(Kind::ClientNotReady, client.error()));
    }
    // The partial file is named after the region id, so a later call resumes from whatever an
    // earlier one left.
    const fs::path part = maps.folder() / (row.id + ".part");
    // Returned only if every address fails before the body starts; an empty address list leaves
    // this kind.
    DownloadFailure last_error = failure(Kind::NoServerAddresses);
    for (const auto& base : maps.config().server_bases) {
        (*client)->set_rules(rules_for(maps, base, &cancel));
        const std::string url = base + "/maps/" + http::escape_path(row.file);
        struct stat st {};
        // Each address re-reads the partial file's size, since an earlier address may have written
        // to it before failing.
        std::uint64_t existing =
            ::stat(part.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        // A partial file already at full size skips the network; install_part verifies it and
        // removes it if it is wrong.
        if (row.size > 0 && existing >= row.size) {
            return install_part(maps, row, part);
        }
        // What the transfer ended with, when it ends the download.
        std::optional<DownloadFailure> final_error;
        std::optional<DownloadFailure> next_address;
        int fd = -1;
        std::uint64_t received = 0;
        FreeSpace space(maps.folder(), maps.config().free_space_margin);
        auto on_head = [&](const http::Head& head) {
            if (head.status < 200 || head.status > 299) {
                // A non-2xx status moves on to the next address instead of ending the download.
                next_address = with_status(Kind::MapStatus, head.status);
                return false;
            }
            // A 206 that does not start where we asked is not appended.
            bool append = head.status == 206 && range_start(head.content_range) == existing;
            // More than the row's size cannot be the file: refused before a
            // byte is written, so it never fills the disk.
            if (row.size > 0 && beyond_size(head, append ? existing : 0, row.size)) {
                // Too large an announced size is also tried at the next address, not treated as
                // the end.
                next_address = failure(Kind::Damaged);
                return false;
            }
            fd = ::open(part.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
            if (fd < 0) {
                // Failing to open the partial file ends the download, because another address
                // would hit the same folder.
                final_error = with_detail(Kind::WriteFailed, support::os_error_text(errno));
                return false;
            }
            received = append ? existing : 0;
            // A cancel that arrives while the head is handled ends the download with fd already
            // open; it is closed after get returns.
            if (cancel.load()) {
                final_error = failure(Kind::Stopped);
                return false;
            }
            return true;
        };
        auto on_data = [&](std::string_view piece) {
            if (cancel.load()) {
                final_error = failure(Kind::Stopped);
                return false;
            }
            // The partial file never grows past the row's size; what the
            // server sends beyond it ends the transfer.
            const bool too_much = row.size > 0 && piece.size() > row.size - received;
            if (too_much) {
                // With size 1000, received 900 and a 300-byte piece, only 100 bytes are written,
                // the file reaches exactly 1000 and the transfer then ends as damaged, so a retry
                // installs and verifies it directly.
                piece = piece.substr(0, static_cast<std::size_t>(row.size - received));
            }
            // A row without a size has bounds of its own: a body that never
            // ends must neither grow the file for ever nor fill the disk. What
            // is written stays for a resume.
            bool past_limit = false;
            if (row.size == 0) {
                const std::uint64_t limit = maps.config().unsized_limit;
                // Room is what is left below the limit: with a limit of 10, received 8 and a
                // 5-byte piece, 2 bytes are written and the transfer then ends with EFBIG.
                const std::uint64_t room = limit - std::min(received, limit);
                past_limit = piece.size() > room;
                if (past_limit) {
                    piece = piece.substr(0, static_cast<std::size_t>(room));
                }
                // The free-space check only runs for unsized rows, since sized rows are already
                // bounded by beyond_size and the trimming above.
                if (!space.allows(piece.size())) {
                    final_error = with_detail(Kind::WriteFailed, support::os_error_text(ENOSPC));
                    return false;
                }
            }
            if (!write_all(fd, piece)) {
                final_error = with_detail(Kind::WriteFailed, support::os_error_text(errno));
                return false;
            }
            received += piece.size();
            // Progress reports the running total, including bytes resumed from an earlier run,
            // against the row's size, which is zero for unsized rows.
            send_progress(maps, Progress{row.id, received, row.size});
            if (past_limit) {
                final_error = with_detail(Kind::WriteFailed, support::os_error_text(EFBIG));
                return false;
            }
            if (too_much) {
                final_error = failure(Kind::Damaged);
                return false;
            }
            return true;
        };
        // The existing size is passed as the resume offset; on_head decides whether the reply
        // actually continues from there.
        auto outcome = (*client)->get(url, existing, on_head, on_data);
        // Wrapped only now because fd is set inside on_head during get; it is -1 if no file was
        // opened.
        FileCloser file(fd);
        // Stopped by the client itself: a cancel while the server sent nothing.
        if (outcome.failure.cancelled) {
            return fail(failure(Kind::Stopped));
        }
        switch (outcome.kind) {
            case http::Outcome::Kind::Stopped:
                // A refusal recorded by on_head leaves the file untouched and tries the next
                // address, remembering the refusal in case none succeeds.
                if (next_address) {
                    last_error = *next_address;
                    continue;
                }
                // Otherwise a callback ended the transfer with its own reason; with none recorded
                // it counts as stopped.
                return fail(final_error.value_or(failure(Kind::Stopped)));
            case http::Outcome::Kind::HeadFailed:
                // A failure before the head arrives wrote nothing, so the next address is tried.
                last_error = network_failure(Kind::Network, outcome.failure, false);
                continue;
            case http::Outcome::Kind::BodyFailed:
                // A failure during the body ends the download and keeps the written bytes for a
                // resume instead of letting another address rewrite them.
                return fail(network_failure(Kind::Network, outcome.failure, true));
            case http::Outcome::Kind::Done:
                break;
        }
        // Closed explicitly before install so that an error close reports becomes a write failure
        // instead of being lost in the destructor.
        if (::close(file.release()) != 0) {
            return fail(with_detail(Kind::WriteFailed, support::os_error_text(errno)));
        }
        return install_part(maps, row, part);
    }
    return fail(last_error);
}

}  // namespace

support::Result<void, DownloadFailure> install_part(Maps& maps, const CatalogRegion& row,
                                                    const fs::path& part) {
    // The digest covers the whole partial file, including bytes written by earlier resumed runs.
    auto digest = support::sha256_file_hex(part);
    if (!digest) {
        return fail(with_detail(Kind::DigestUnreadable, std::move(digest).error().message));
    }
    {
        // A file that matches its digest but is no sound archive came damaged
        // from the server: it must not replace an installed region either.
        auto opened = ::maps::pmtiles::Pmtiles::open(part);
        if (!same_digest(*digest, row.sha256) || !opened || !(*opened)->verify(false)) {
            ::unlink(part.c_str());
            return fail(failure(Kind::Damaged));
        }
        // Nor one whose tiles the map cannot draw, which an import refuses.
        if (auto undrawable = undrawable_tiles(**opened, row.file)) {
            ::unlink(part.c_str());
            return fail(with_detail(Kind::Undrawable, std::move(*undrawable)));
        }
    }
    // The store drops the id before the rename replaces its file, and rescans after either outcome
    // so it matches what is now on disk.
    maps.store().forget(row.id);
    const fs::path target = maps.folder() / (row.id + ".pmtiles");
    // Rename within the maps folder replaces any installed region of the same id in one step.
    if (::rename(part.c_str(), target.c_str()) != 0) {
        int e = errno;
        maps.store().rescan();
        return fail(with_detail(Kind::NotSaved, support::os_error_text(e)));
    }
    maps.store().rescan();
    return {};
}

support::Result<MapsState, DownloadFailure> maps_download(Maps& maps, const std::string& id) {
    Catalog catalog = load_catalog(maps);
    const CatalogRegion* row = nullptr;
    for (const auto& r : catalog.regions) {
        // "/" would name a file outside the maps folder, a NUL byte another
        // file inside it.
        if (r.id == id && id.find('/') == std::string::npos && id.find('\0') == std::string::npos) {
            row = &r;
            break;
        }
    }
    if (!row) {
        DownloadFailure f = failure(Kind::NotInCatalog);
        f.region = id;
        return fail(std::move(f));
    }
    std::shared_ptr<std::atomic<bool>> cancel;
    // Claiming the id fails if a download or an import of it is already running, so only one
    // writer touches its partial file.
    switch (maps.begin_download(id, cancel)) {
        case Maps::Claim::Downloading:
            return fail(failure(Kind::AlreadyDownloading));
        case Maps::Claim::Importing:
            // Import and download would write the same partial file.
            return fail(failure(Kind::BeingImported));
        case Maps::Claim::Claimed:
            break;
    }
    auto result = run_download(maps, *row, *cancel);
    // The claim is released whatever the result, so a failed download can be started again.
    maps.end_download(id);
    if (!result) {
        return fail(std::move(result).error());
    }
    return state_of(maps);
}

namespace {

// Fetches the region list from each server address in turn, checks that it parses and saves it
// into the maps folder.
support::Result<MapsState, DownloadFailure> refresh_catalog(Maps& maps,
                                                            const std::atomic<bool>& cancel) {
    auto client = http::Client::create(maps.config().connect_timeout, maps.config().read_timeout);
    if (!client) {
        return fail(with_detail(Kind::ClientNotReady, client.error()));
    }
    // One deadline for the whole refresh, whichever address answers.
    const auto until = std::chrono::steady_clock::now() + maps.config().refresh_deadline;
    DownloadFailure last_error = failure(Kind::NoServerAddresses);
    for (const auto& base : maps.config().server_bases) {
        http::Rules rules = rules_for(maps, base, &cancel);
        // The remaining time shrinks with each address tried; clamping to 1 ms keeps the deadline
        // positive once it has passed.
        rules.deadline = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      until - std::chrono::steady_clock::now()),
                                  std::chrono::milliseconds(1));
        (*client)->set_rules(std::move(rules));
        std::optional<DownloadFailure> status_error;
        std::optional<std::string> content_type;
        std::string body;
        bool too_large = false;
        auto on_head = [&](const http::Head& head) {
            if (head.status < 200 || head.status > 299) {
                status_error = with_status(Kind::CatalogStatus, head.status);
                return false;
            }
            content_type = head.content_type;
            // An announced length over the bound stops before any body arrives.
            too_large = head.content_length && *head.content_length > max_catalog_bytes;
            return !too_large;
        };
        // Bounded: no catalogue is this large, and an endless body must not
        // fill the memory.
        auto on_data = [&](std::string_view piece) {
            // Body.size() never exceeds max_catalog_bytes, so the subtraction cannot wrap.
            if (piece.size() > max_catalog_bytes - body.size()) {
                too_large = true;
                return false;
            }
            body.append(piece);
            return true;
        };
        auto outcome = (*client)->get(base + "/maps/regions.json", 0, on_head, on_data);
        // A cancel ends the refresh at once instead of moving to another address.
        if (outcome.failure.cancelled) {
            return fail(failure(Kind::RefreshStopped));
        }
        if (too_large) {
            // An oversized catalogue ends the refresh rather than trying another address.
            return fail(failure(Kind::CatalogUnexpected));
        }
        if (outcome.kind == http::Outcome::Kind::Stopped) {
            // Stopped without a size problem can only come from on_head's status refusal, so
            // status_error is set and the next address is tried.
            last_error = *status_error;
            continue;
        }
        if (outcome.kind == http::Outcome::Kind::HeadFailed) {
            last_error = network_failure(Kind::Network, outcome.failure, false);
            continue;
        }
        if (outcome.kind == http::Outcome::Kind::BodyFailed) {
            // Unlike a map download, there is nothing to keep, so a body failure reports kept as
            // false.
            return fail(network_failure(Kind::CatalogBody, outcome.failure, false));
        }
        // The body is decoded using the announced content type before parsing, and the decoded
        // text is what gets saved.
        std::string text = http::decode_text(body, content_type);
        // Only a catalogue that parses is saved; otherwise the saved copy stays as it was.
        if (!parse_catalog(text)) {
            return fail(failure(Kind::CatalogUnexpected));
        }
        // Replaced whole, so a failed write never leaves a truncated catalogue.
        auto saved = support::replace_file(maps.folder() / "catalog.json", text, 0666);
        if (!saved) {
            return fail(with_detail(Kind::CatalogNotSaved, saved.error().message));
        }
        return state_of(maps);
    }
    return fail(last_error);
}

}  // namespace

// The cancel token from begin_refresh is handed back to end_refresh once the refresh finishes,
// whatever its result.
support::Result<MapsState, DownloadFailure> maps_refresh_catalog(Maps& maps) {
    const auto cancel = maps.begin_refresh();
    auto result = refresh_catalog(maps, *cancel);
    maps.end_refresh(cancel);
    return result;
}

// Turns each failure kind into the Russian message shown to the user, filling in the region,
// status or detail that kind carries.
std::string display_text(const DownloadFailure& f) {
    switch (f.kind) {
        case Kind::NotInCatalog:
            return fmt::format("Карты «{}» нет в перечне.", f.region);
        case Kind::AlreadyDownloading:
            return "Эта карта уже скачивается.";
        case Kind::BeingImported:
            return "Эта карта сейчас ставится из файла.";
        case Kind::FolderNotCreated:
            return fmt::format("Не удалось создать каталог карт: {}", f.detail);
        case Kind::ClientNotReady:
            return fmt::format("Не удалось подготовить сетевой запрос: {}", f.detail);
        case Kind::NoServerAddresses:
            return "Список адресов сервера пуст.";
        case Kind::MapStatus:
            return fmt::format("Сервер ответил {} на запрос карты.", http::status_text(f.status));
        case Kind::CatalogStatus:
            return fmt::format("Сервер ответил {} на запрос перечня карт.",
                               http::status_text(f.status));
        case Kind::Network:
            if (f.kept)
                return fmt::format("{} Скачанное сохранено, можно продолжить.",
                                   network_message(f.network));
            return network_message(f.network);
        case Kind::CatalogBody:
            // A server that stopped sending, or sends too slowly, does not
            // answer: the time-out's text, not the cause.
            if (f.network.timed_out)
                return network_message(f.network);
            // Other body failures show the client's text without a prefix.
            return f.network.text;
        case Kind::WriteFailed:
            return fmt::format("Не удалось записать карту: {}", f.detail);
        case Kind::Stopped:
            return "Скачивание остановлено.";
        case Kind::RefreshStopped:
            return "Обновление перечня остановлено.";
        case Kind::DigestUnreadable:
            // The digest error already carries its own message, as does the undrawable case below.
            return f.detail;
        case Kind::Damaged:
            return "Файл карты пришёл повреждённым. Попробуйте скачать ещё раз.";
        case Kind::Undrawable:
            return f.detail;
        case Kind::NotSaved:
            return fmt::format("Не удалось сохранить карту: {}", f.detail);
        case Kind::CatalogUnexpected:
            return "Сервер вернул неожиданный перечень карт.";
        case Kind::CatalogNotSaved:
            return fmt::format("Не удалось сохранить перечень карт: {}", f.detail);
    }
    // Reached only by a kind value outside the enumeration; it yields an empty message.
    return {};
}

}  // namespace commands::offline_maps
