/*
 * Backs the two file commands the page calls before a job runs. parse_mrk reads an event file into
 * a table of marks, and validate_file says what kind of file a path holds, with a short Russian
 * description. Both start with path_metadata, which the job's checks also use, so the path rules
 * for a file are the same in the commands and in the job. Errors from the MRK reader are mapped
 * onto MrkFailure kinds, whose display_text gives the page's text.
 */
#include "commands/ppk/files.hpp"

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "parsers/mrk.hpp"
#include "parsers/rinex.hpp"
#include "support/numbers.hpp"
#include "support/text.hpp"

namespace commands::ppk {

// The path's metadata, links followed. A path with a NUL byte names no file:
// the system would see only the part before it. Nor does a FIFO, device or
// socket: reading one could wait for ever or never end. A folder is left to
// the reader, whose "Is a directory" the commands show.
bool path_metadata(const std::string& path, struct stat& st) {
    // The order of the tests matters. The NUL test runs before c_str() reaches stat, because the C
    // string would end at the NUL and stat would look up a shorter path. An empty path is refused
    // without a system call. stat follows links, so a link to a regular file passes.
    return !path.empty() && path.find('\0') == std::string::npos &&
           ::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

bool path_exists(const std::string& path) {
    // For callers that need only yes or no, the metadata goes into a scratch struct.
    struct stat st {};
    return path_metadata(path, st);
}

// The last component of a path, the whole path when it has none.
std::string last_component(const std::string& path) {
    // Trailing slashes are dropped first, keeping at least one character, because filename() of
    // "dir/" is empty. "/data/flight/" gives "flight". "/" has no file name, so the whole path
    // comes back; "a/.." gives "a/.." the same way.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string name = std::filesystem::path(trimmed).filename().string();
    if (name.empty() || name == "." || name == "..")
        return path;
    return name;
}

// BadLine shows the 1-based line and the reader's message. The texts for Empty and NoMarks carry
// no detail. A kind outside the switch gives an empty string.
std::string display_text(const MrkFailure& f) {
    using Kind = MrkFailure::Kind;
    switch (f.kind) {
        case Kind::NotFound:
            return fmt::format("Файл не найден: {}", f.detail);
        case Kind::Unreadable:
            return fmt::format("Не удалось прочитать MRK файл: {}. Проверьте права доступа.",
                               f.detail);
        case Kind::BadLine:
            return fmt::format(
                "Ошибка в строке {} MRK файла: {}. Файл повреждён или имеет нестандартный формат.",
                f.line, f.detail);
        case Kind::Empty:
            return "MRK файл пуст — не содержит меток камеры. Возможно, это неправильный файл.";
        case Kind::NoMarks:
            return "MRK файл не содержит меток камеры. Убедитесь, что выбран файл Timestamp.MRK "
                   "из папки полёта DJI.";
    }
    return {};
}

support::Result<MrkResult, MrkFailure> parse_mrk(const std::string& path) {
    using Kind = MrkFailure::Kind;
    // A missing path, or one that is neither a regular file nor a folder, is NotFound with the
    // path as detail, before the reader opens anything.
    if (!path_exists(path))
        return support::fail(MrkFailure{Kind::NotFound, path});
    auto parsed = parsers::mrk::parse_mrk(path);
    if (!parsed) {
        auto e = std::move(parsed).error();
        // Reader errors map kind to kind: Io becomes Unreadable and Parse becomes BadLine with its
        // line. Empty, and any other kind, becomes Empty.
        switch (e.kind) {
            case models::event_mark::MrkError::Kind::Io:
                return support::fail(MrkFailure{Kind::Unreadable, std::move(e.message)});
            case models::event_mark::MrkError::Kind::Parse:
                return support::fail(MrkFailure{Kind::BadLine, std::move(e.message), e.line});
            case models::event_mark::MrkError::Kind::Empty:
                break;
        }
        return support::fail(MrkFailure{Kind::Empty, {}});
    }
    // A file that parses but holds no mark is refused as NoMarks, kept apart from a file with no
    // content.
    if (parsed->marks.empty())
        return support::fail(MrkFailure{Kind::NoMarks, {}});
    MrkResult result;
    result.count = parsed->marks.size();
    result.marks.reserve(parsed->marks.size());
    // A mark without a filename gets an empty one here; only the job makes a name from the
    // ordinal.
    for (const auto& m : parsed->marks)
        result.marks.push_back(MrkEntry{m.index, m.filename.value_or(""), m.latitude, m.longitude,
                                        m.height, m.std_n, m.std_e, m.std_d, m.satellites});
    result.model = std::string(models::event_mark::display_name(parsed->model));
    result.camera = parsed->metadata.camera_model_name;
    result.firmware = parsed->metadata.firmware_version;
    return result;
}

FileValidation validate_file(const std::string& path) {
    struct stat st {};
    // Anything path_metadata refuses, such as a FIFO or a path with a NUL, is reported as not
    // found.
    if (!path_metadata(path, st))
        return {false, FileType::Unknown, fmt::format("Файл не найден: {}", path), {}};
    const auto length = static_cast<std::uint64_t>(st.st_size);
    // An empty file is refused before its extension or contents are looked at.
    if (length == 0)
        return {false, FileType::Unknown, "Файл пуст (0 байт)", {}};

    const std::string extension = std::filesystem::path(path).extension().string();
    // The extension is compared case-insensitively, and only when it is valid UTF-8, so ".MRK" and
    // ".mrk" both go to the MRK reader. Everything else goes on to the RINEX scan.
    if (extension.size() > 1 && support::is_valid_utf8(extension) &&
        support::to_lower(extension.substr(1)) == "mrk") {
        auto parsed = parsers::mrk::parse_mrk(path);
        if (!parsed)
            return {false,
                    FileType::Mrk,
                    fmt::format("Ошибка парсинга MRK: {}",
                                models::event_mark::display_text(parsed.error())),
                    {}};
        return {true,
                FileType::Mrk,
                fmt::format("{} меток камеры, модель: {}", parsed->marks.size(),
                            models::event_mark::display_name(parsed->model)),
                {}};
    }

    // One pass: what the first line names decides what else is read.
    parsers::rinex::ScanRequest request;
    request.by_file_type = true;
    const parsers::rinex::FileScan scan = parsers::rinex::scan_file(path, request);
    // An unreadable scan counts as an empty first line, so the file ends in the unrecognised
    // branch.
    const std::string_view first_line = scan.readable ? scan.first_line : std::string_view();
    // A megabyte is 1048576 bytes here: a 3145728-byte file gives 3, shown to one decimal.
    const double mb = static_cast<double>(length) / 1048576.0;
    // OBSERVATION DATA is tested before the navigation markers, so a first line naming both counts
    // as observations.
    if (first_line.find("OBSERVATION DATA") != std::string_view::npos) {
        const auto& range = scan.period;
        const std::string period =
            range ? fmt::format("Период: {} — {}", range->first.format_datetime(),
                                range->second.format_datetime())
                  : std::string("Период наблюдений не определён");
        return {true,
                FileType::RinexObs,
                fmt::format("Наблюдения ({} МБ). {}", support::fixed(mb, 1), period),
                {}};
    }
    if (first_line.find("NAV DATA") != std::string_view::npos ||
        first_line.find("GNSS NAV") != std::string_view::npos) {
        const auto& coverage = scan.navigation;
        std::string text_of_coverage = "Период эфемерид не определён";
        if (coverage) {
            auto day = coverage->dominant_day();
            text_of_coverage = fmt::format(
                "{} эфемерид, в основном за {}", coverage->total_records,
                day ? parsers::rinex::NavCoverage::format_day(*day) : std::string("неизвестно"));
        }
        return {true,
                FileType::RinexNav,
                fmt::format("{} ({} МБ)", text_of_coverage, support::fixed(mb, 1)),
                {}};
    }
    // An unrecognised file still comes back valid, with its size in kilobytes and a warning. For
    // example, 2048 bytes gives 2 shown to one decimal.
    return {true,
            FileType::Unknown,
            fmt::format("{} КБ", support::fixed(static_cast<double>(length) / 1024.0, 1)),
            {"Формат файла не распознан как RINEX или MRK"}};
}

}  // namespace commands::ppk
