/*
 * Looks for a newer release on the update server and installs its package over the running
 * program's tree. check fetches the release description, capped at 1 MiB, and read_release parses
 * it, compares its version's precedence with the running one and picks this platform's entry.
 * download_and_install checks the key, the signature, its trusted comment and the package address
 * before any transfer. It then downloads into a Staging folder beside the tree, feeding every byte
 * to the signature verifier, and only after the verifier finishes does it survey, unpack, check
 * and swap in the tree. Service keeps found updates under increasing ids behind a mutex and lets
 * only one installation run at a time, with a shared cancel flag.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "net/http.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"
#include "update/semver.hpp"

namespace update {

namespace fs = std::filesystem;
namespace http = net::http;
using support::fail;

namespace {

// Cap on the release description's body: 1 << 20 = 1,048,576 bytes, the "1 MiB" named in check's
// refusal text.
constexpr std::size_t kMaxDescription = 1 << 20;
// Room the unpacked tree leaves free on the disk.
constexpr std::uint64_t kDiskReserve = std::uint64_t{16} << 20;

// The first line says what kind of failure it is, in the words the page sorts
// by; what the server or the disk said follows on the next line, so that it
// cannot change the sorting.
std::string with_detail(std::string_view lead, std::string_view detail) {
    // An empty detail gives the lead alone, with no trailing newline.
    return detail.empty() ? std::string(lead) : fmt::format("{}\n{}", lead, detail);
}

// A deadline is reported in whole seconds, truncated: the 30-minute download deadline prints 1800.
// Any other failure that is neither deadline nor cancel gets the generic transfer text with no
// detail.
std::string network_error(const http::Failure& f, std::chrono::milliseconds deadline,
                          std::string_view what) {
    // The deadline is tested before cancel, so a failure flagged both ways reads as a timeout.
    if (f.deadline)
        return with_detail(
            "timeout: the update server did not finish in time",
            fmt::format("{} не уложилась в {} с.", what,
                        std::chrono::duration_cast<std::chrono::seconds>(deadline).count()));
    // A cancel answers kCancelledText alone, so its text equals the constant exactly.
    if (f.cancelled)
        return std::string(kCancelledText);
    // Transfer failures name the client library, so the page can tell them apart.
    return "network error (libcurl): the update server cannot be reached";
}

std::string status_error(long status) {
    return with_detail("network error: the update server answered with an error status",
                       "Ответ сервера: " + http::status_text(status));
}

std::string mebibytes(std::uint64_t bytes) {
    // Rounds up to whole mebibytes: 1 byte gives "1 МБ", 1,048,576 gives 1, and 1,048,577 gives 2.
    return fmt::format("{} МБ", (bytes + (1u << 20) - 1) >> 20);
}

bool allowed_address(std::string_view url, bool allow_plain_http) {
    return url.starts_with("https://") || (allow_plain_http && url.starts_with("http://"));
}

std::string not_https(std::string_view what, std::string_view url) {
    return with_detail(fmt::format("network error: the {} is not an https address", what),
                       fmt::format("Адрес: {}", url));
}

http::Rules rules_for(const Settings& settings, std::chrono::milliseconds deadline,
                      const std::atomic<bool>* cancel) {
    http::Rules rules;
    // The client's protocol list follows the same switch that allowed_address uses for the first
    // address.
    rules.protocols = settings.allow_plain_http ? "http,https" : "https";
    rules.deadline = deadline;
    rules.cancel = cancel;
    rules.ca_file = settings.ca_file;
    return rules;
}

// Gives nothing both for a missing key and for a value of another type, so a numeric "notes"
// counts as absent.
std::optional<std::string> optional_string(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint64_t> free_bytes(const fs::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        return std::nullopt;
    // f_bavail counts the blocks free to unprivileged processes, in units of f_frsize.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

// Fails with the disk's text when `needed` bytes do not fit beside the tree.
support::Result<void, std::string> room_for(const fs::path& folder, std::uint64_t needed) {
    // When free space cannot be read, the check passes. Example: needed 100 MiB with 110 MiB free
    // tests 110 < 116 and fails, reporting "116 МБ" needed and "110 МБ" free.
    auto free = free_bytes(folder);
    if (free && *free < needed + kDiskReserve)
        return fail(
            with_detail(fmt::format("Нет места на диске: для обновления нужно {}, свободно {}.",
                                    mebibytes(needed + kDiskReserve), mebibytes(*free)),
                        folder.string()));
    return {};
}

// A folder beside the tree for the download and the unpacked tree, removed on
// every path; on the same file system as the tree, so the swap is a rename.
// One left by a killed process goes at the next start.
class Staging {
  public:
    // mkdtemp rewrites the XXXXXX in place, so after success `pattern` holds the created folder's
    // path. Being in root's parent folder keeps it on the tree's file system.
    static support::Result<Staging, std::string> beside(const fs::path& root) {
        std::string pattern =
            (root.parent_path() / (package::staging_prefix(root) + "XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            return fail(package::write_failure_text(root.parent_path(), errno));
        return Staging(pattern);
    }
    // The moved-from path is left empty, so only one destructor removes the folder. Assignment is
    // deleted, so a Staging never drops a folder by being overwritten.
    Staging(Staging&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    Staging& operator=(Staging&&) = delete;
    // Removes the whole folder, archive and unpacked tree alike, on every return path of
    // download_and_install.
    ~Staging() {
        if (!path_.empty())
            package::remove_tree(path_);
    }
    const fs::path& path() const { return path_; }

  private:
    explicit Staging(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

// Downloads the package into `file`, feeding every piece to the verifier too.
support::Result<void, std::string> download(const Settings& settings, const Update& update,
                                            const fs::path& file, minisign::Verifier& verifier,
                                            const DownloadEvents& on_event,
                                            const std::atomic<bool>* cancel) {
    auto client = http::Client::create(settings.connect_timeout, settings.read_timeout);
    if (!client)
        return fail(std::string("network error (libcurl): the HTTP client cannot be set up"));
    (*client)->set_rules(rules_for(settings, settings.download_deadline, cancel));
    // The smaller of the stated size and max_package. A stated 10 MiB caps the transfer at 10 MiB
    // even under a 512 MiB maximum, and no stated size caps it at 512 MiB.
    const std::uint64_t limit =
        std::min(update.size.value_or(settings.max_package), settings.max_package);
    const std::string too_large = fmt::format(
        "Пакет обновления больше допустимого размера ({}) — загрузка прервана.", mebibytes(limit));
    // O_EXCL requires a new file; the fresh staging folder guarantees there is none.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(package::write_failure_text(file, errno));
    long status = 0;
    std::uint64_t received = 0;
    std::optional<std::string> refused;  // why a callback stopped the transfer
    auto outcome = (*client)->get(
        update.url, 0,
        [&](const http::Head& head) {
            status = head.status;
            // A non-200 status stops the transfer without setting `refused`, which is how the
            // Stopped branch below knows to report the status.
            if (status != 200)
                return false;
            // The server's Content-Length is preferred over the description's size, and whichever
            // is known must fit the limit and the disk.
            const auto announced = head.content_length ? head.content_length : update.size;
            if (announced && *announced > limit) {
                refused = too_large;
                return false;
            }
            // The disk is checked up front only when a size is announced. Otherwise only the
            // running limit and write errors stop the transfer.
            if (announced) {
                auto room = room_for(file.parent_path(), *announced);
                if (!room) {
                    refused = room.error();
                    return false;
                }
            }
            on_event({DownloadEvent::Kind::Started, announced, 0});
            return true;
        },
        [&](std::string_view piece) {
            // Counting before writing means the piece that crosses the limit is never written to
            // disk.
            received += piece.size();
            if (received > limit) {
                refused = too_large;
                return false;
            }
            // Loops over partial writes and retries after EINTR, so each piece is written whole or
            // the transfer stops.
            for (std::size_t done = 0; done < piece.size();) {
                ssize_t w = ::write(fd, piece.data() + done, piece.size() - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0) {
                    refused = package::write_failure_text(file, errno);
                    return false;
                }
                done += static_cast<std::size_t>(w);
            }
            // The verifier sees a piece only after the whole piece is on disk, so it checks
            // exactly the bytes written.
            verifier.update(piece.data(), piece.size());
            on_event({DownloadEvent::Kind::Progress, std::nullopt, piece.size()});
            return true;
        });
    // The descriptor is closed before any outcome is examined, so it is closed on every path.
    // errno is captured at once, before later calls can change it.
    const int closed = ::close(fd) == 0 ? 0 : errno;
    // Checked before the outcome, because a callback that refuses also ends the transfer as
    // Stopped; this way the specific reason wins.
    if (refused)
        return fail(*refused);
    if (outcome.kind == http::Outcome::Kind::Stopped)
        return fail("the update package could not be downloaded: " + status_error(status));
    if (outcome.kind != http::Outcome::Kind::Done)
        return fail(network_error(outcome.failure, settings.download_deadline, "Загрузка"));
    // A close error is reported only when the transfer itself succeeded.
    if (closed)
        return fail(package::write_failure_text(file, closed));
    on_event({DownloadEvent::Kind::Finished, std::nullopt, 0});
    return {};
}

}  // namespace

std::string trusted_comment_for(std::string_view version) {
    // The expected trusted comment: a fixed prefix, the version and kPlatform, separated by
    // spaces.
    return fmt::format("trelvanis-ppk {} {}", version, kPlatform);
}

support::Result<std::optional<Update>, std::string> read_release(std::string_view json,
                                                                 std::string_view current_version,
                                                                 bool allow_plain_http) {
    auto current = parse_semantic_version(current_version);
    if (!current)
        return fail(
            fmt::format("the running version {} is not a semantic version", current_version));
    // Parsing with exceptions off marks invalid text as discarded instead of throwing.
    nlohmann::json j = nlohmann::json::parse(json, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return fail(std::string("the update server's release description is not a JSON object"));
    auto version_text = optional_string(j, "version");
    if (!version_text)
        return fail(std::string("the update server's release description has no version"));
    std::string_view v = *version_text;
    // One leading 'v' is dropped: "v1.2.3" becomes "1.2.3". That stripped form becomes
    // Update::version, and so also the version in the expected trusted comment.
    if (v.starts_with('v'))
        v.remove_prefix(1);
    auto version = parse_semantic_version(v);
    if (!version)
        return fail(
            with_detail("the update server's version is not a semantic version", *version_text));
    // An equal or older release gives an empty result before "platforms" is read. A description
    // without platforms is still valid when it offers nothing newer.
    if (compare_precedence(*version, *current) <= 0)
        return std::optional<Update>();

    auto platforms = j.find("platforms");
    if (platforms == j.end() || !platforms->is_object())
        return fail(std::string("the release description has no platforms object"));
    auto entry = platforms->find(std::string(kPlatform));
    if (entry == platforms->end())
        return fail(fmt::format(
            "the release has no download for the platform {} in its platforms object", kPlatform));
    if (!entry->is_object())
        return fail(fmt::format("the release's entry for {} is not an object", kPlatform));
    auto url = optional_string(*entry, "url");
    auto signature = optional_string(*entry, "signature");
    if (!url)
        return fail(fmt::format("the release's entry for {} has no url", kPlatform));
    // The package address is held to the same https rule as the endpoint.
    if (!allowed_address(*url, allow_plain_http))
        return fail(not_https("release's package url", *url));
    if (!signature)
        return fail(fmt::format("the release's entry for {} carries no signature", kPlatform));
    Update u;
    // "size" may be absent, but when present it must be an unsigned JSON integer. Negative
    // numbers, fractions and strings are refused.
    if (auto size = entry->find("size"); size != entry->end()) {
        if (!size->is_number_unsigned())
            return fail(
                fmt::format("the release's entry for {} states no size in bytes", kPlatform));
        u.size = size->get<std::uint64_t>();
    }
    u.version = std::string(v);
    // Absent or non-string notes and dates become empty optionals, not errors.
    u.body = optional_string(j, "notes");
    u.date = optional_string(j, "pub_date");
    u.url = *url;
    u.signature = *signature;
    return std::optional<Update>(std::move(u));
}

support::Result<std::optional<Update>, std::string> check(const Settings& settings) {
    // Without a key no update could ever be installed, so none is looked for.
    if (settings.public_key.empty())
        return fail(std::string(kDisabledText));
    if (!allowed_address(settings.endpoint, settings.allow_plain_http))
        return fail(not_https("update address", settings.endpoint));
    auto client = http::Client::create(settings.connect_timeout, settings.read_timeout);
    if (!client)
        return fail(std::string("network error (libcurl): the HTTP client cannot be set up"));
    (*client)->set_rules(rules_for(settings, settings.check_deadline, nullptr));
    long status = 0;
    std::string body;
    bool too_large = false;
    auto outcome = (*client)->get(
        settings.endpoint, 0,
        [&](const http::Head& head) {
            status = head.status;
            // Any status other than 200 stops the transfer, including 204, which is sorted out
            // below.
            return status == 200;
        },
        [&](std::string_view piece) {
            // A body of exactly 1,048,576 bytes is accepted; one byte more stops the transfer.
            if (body.size() + piece.size() > kMaxDescription) {
                too_large = true;
                return false;
            }
            body.append(piece);
            return true;
        });
    if (outcome.kind == http::Outcome::Kind::Stopped) {
        // A 204 means "nothing newer", not an error.
        if (status == 204)
            return std::optional<Update>();
        if (too_large)
            return fail(std::string("the update server's release description exceeds 1 MiB"));
        return fail(status_error(status));
    }
    if (outcome.kind != http::Outcome::Kind::Done)
        return fail(network_error(outcome.failure, settings.check_deadline, "Проверка"));
    return read_release(body, settings.current_version, settings.allow_plain_http);
}

support::Result<void, std::string> download_and_install(const Settings& settings,
                                                        const Update& update,
                                                        const DownloadEvents& on_event,
                                                        const std::atomic<bool>* cancel) {
    // Every refusal in this block comes before the staging folder is created or any byte is
    // downloaded.
    if (settings.public_key.empty())
        return fail(std::string(kDisabledText));
    auto tree = package::locate(settings.program);
    if (!tree)
        return fail(package::refusal_text(tree.error()));
    // Without a readable signature by our key for this very release nothing
    // could be verified, so nothing is downloaded either.
    auto key = minisign::parse_public_key(settings.public_key);
    if (!key)
        return fail(key.error());
    auto signature = minisign::parse_signature(update.signature);
    if (!signature)
        return fail(signature.error());
    // Its failure already has the return type, so it is passed on unchanged.
    auto same_key = minisign::check_key(*key, *signature);
    if (!same_key)
        return same_key;
    // The trusted comment must equal trusted_comment_for(update.version) byte for byte, so a
    // signature for another release or platform is refused before downloading.
    const std::string expected = trusted_comment_for(update.version);
    if (signature->trusted_comment != expected)
        return fail(
            with_detail("signature refused: it was made for another release than the one offered",
                        fmt::format("В подписи: «{}», ожидалось: «{}».", signature->trusted_comment,
                                    expected)));
    // The address is checked here as well, so an Update not produced by read_release is held to
    // the same rule.
    if (!allowed_address(update.url, settings.allow_plain_http))
        return fail(not_https("package url", update.url));

    // The staging folder is created only now, after every check that needs no download has passed.
    auto staging = Staging::beside(tree->root);
    if (!staging)
        return fail(staging.error());
    const fs::path archive = staging->path() / "package.tar.gz";
    minisign::Verifier verifier(*key, *signature);
    auto downloaded = download(settings, update, archive, verifier, on_event, cancel);
    if (!downloaded)
        return downloaded;
    // The trusted comment checked above is the one the global signature covers.
    auto verified = verifier.finish();
    if (!verified)
        return verified;
    // A cancel that arrives after the last byte still stops the install before unpacking.
    if (cancel && cancel->load())
        return fail(std::string(kCancelledText));

    // The survey gives the unpacked size before anything is written, so room_for can refuse an
    // archive too large for the disk.
    auto survey = package::survey_tar_gz(archive, settings.unpack_limits);
    if (!survey)
        return fail(std::move(survey).error());
    auto room = room_for(staging->path(), survey->bytes);
    if (!room)
        return room;
    const fs::path staged = staging->path() / "tree";
    auto unpacked = package::unpack_tar_gz(archive, staged, settings.unpack_limits);
    if (!unpacked)
        return unpacked;
    auto complete = package::check_tree(staged);
    if (!complete)
        return complete;
    // Only this step touches the running tree. The staging folder, with whatever is left in it, is
    // removed as `staging` goes out of scope.
    return package::swap_in(staged, tree->root);
}

// Ids start at 1 and only increase, so each successful check gets a new id, even for the same
// release.
support::Result<std::optional<Service::Found>, std::string> Service::check() {
    auto found = update::check(settings_);
    if (!found)
        return fail(std::move(found).error());
    if (!*found)
        return std::optional<Found>();
    // The lock covers only the map and the counter; the network check above runs without it.
    std::lock_guard lock(mutex_);
    const int id = next_id_++;
    updates_[id] = **found;
    return std::optional<Found>(Found{id, std::move(**found)});
}

support::Result<void, std::string> Service::download_and_install(int id,
                                                                 const DownloadEvents& on_event) {
    Update update;
    {
        std::lock_guard lock(mutex_);
        // The update is copied out under the lock, so a concurrent check may change the map during
        // the long install.
        auto it = updates_.find(id);
        if (it == updates_.end())
            return fail(std::string("this update is unknown here; check for updates again"));
        update = it->second;
    }
    // exchange returns the previous value, so only the first of two concurrent callers proceeds.
    if (installing_.exchange(true))
        return fail(std::string("an update is already being installed"));
    // Reset at the start, so a cancel() that came before this call does not stop it.
    cancel_ = false;
    auto done = update::download_and_install(settings_, update, on_event, &cancel_);
    installing_ = false;
    return done;
}

}  // namespace update
