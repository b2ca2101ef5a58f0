#include "commands/legal.hpp"

#include <cerrno>

#include <cstdio>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "lib/command_table.hpp"
#include "support/digest.hpp"
#include "support/files.hpp"

namespace commands::legal {

std::string not_found_text(std::string_view file_name) {
    return fmt::format("Файл «{}» не найден в поставке. Это ошибка сборки — сообщите в поддержку.",
                       file_name);
}

std::string read_resource(const lib::AppContext& app, std::string_view file_name) {
    const std::filesystem::path dir = app.resource_dir();
    if (file_name.empty() || dir.empty())
        return not_found_text(file_name);
    auto text = support::read_utf8_file(dir / std::filesystem::path(std::string(file_name)));
    if (!text)
        return not_found_text(file_name);
    return std::move(text).value();
}

std::optional<std::filesystem::path> acceptance_path(const lib::AppContext& app) {
    auto dir = app.data_dir();
    if (!dir)
        return std::nullopt;
    return *dir / std::string(kAcceptanceFile);
}

std::string text_hash(std::string_view text) {
    return support::sha256_hex(text);
}

std::string rfc3339_utc(std::chrono::sys_time<std::chrono::nanoseconds> moment) {
    using namespace std::chrono;
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<nanoseconds> time{moment - day};
    std::string out =
        fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    time.hours().count(), time.minutes().count(), time.seconds().count());
    const long long ns = time.subseconds().count();
    if (ns != 0) {
        if (ns % 1'000'000 == 0)
            out += fmt::format(".{:03d}", ns / 1'000'000);
        else if (ns % 1'000 == 0)
            out += fmt::format(".{:06d}", ns / 1'000);
        else
            out += fmt::format(".{:09d}", ns);
    }
    out += "+00:00";
    return out;
}

std::string acceptance_text(const Acceptance& record) {
    return lib::json_record::write_pretty(record);
}

support::Result<Acceptance, std::string> parse_acceptance(std::string_view text) {
    // The JSON reader would skip a byte-order mark; the record is JSON alone.
    if (text.starts_with("\xEF\xBB\xBF"))
        return support::fail(std::string("the record is not one JSON value"));
    // A field given twice makes the record unreadable (other keys are ignored,
    // repeated or not).
    return lib::json_record::read_text<Acceptance>(text, lib::json_record::Keys::unique);
}

void remove_leftovers(const lib::AppContext& app) {
    if (auto path = acceptance_path(app))
        support::remove_stale_temporaries(*path);
}

EulaState eula_state(const lib::AppContext& app) {
    EulaState state{false, read_resource(app, kEulaFile)};
    auto path = acceptance_path(app);
    if (!path)
        return state;
    auto stored = support::read_utf8_file(*path);
    if (!stored)
        return state;
    auto record = parse_acceptance(*stored);
    if (!record)
        return state;
    state.accepted = record->text_hash == text_hash(state.text);
    return state;
}

std::string display_text(const AcceptFailure& f) {
    switch (f.kind) {
        case AcceptFailure::Kind::NoDataFolder:
            return "Не удалось определить каталог данных программы";
        case AcceptFailure::Kind::FolderNotCreated:
        case AcceptFailure::Kind::NotWritten:
            return f.detail;
    }
    return f.detail;
}

support::Result<void, AcceptFailure> eula_accept(const lib::AppContext& app) {
    using Kind = AcceptFailure::Kind;
    const std::string text = read_resource(app, kEulaFile);
    auto path = acceptance_path(app);
    if (!path)
        return support::fail(AcceptFailure{Kind::NoDataFolder, {}});
    const std::filesystem::path parent = path->parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            // Something other than a folder in the folder's place: mkdir's own
            // "File exists", not the library's made-up "Not a directory".
            std::error_code ignored;
            const bool taken = std::filesystem::symlink_status(parent, ignored).type() !=
                               std::filesystem::file_type::not_found;
            return support::fail(AcceptFailure{
                Kind::FolderNotCreated,
                support::os_error_text(taken && ignored.value() == 0 ? EEXIST : ec.value())});
        }
    }
    Acceptance record{text_hash(text),
                      rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now())),
                      app.package_version()};
    // Replaced whole: a failed write keeps an earlier record and its acceptance.
    auto written = support::replace_file(*path, acceptance_text(record), 0644);
    if (!written)
        return support::fail(AcceptFailure{Kind::NotWritten, std::move(written).error().message});
    return {};
}

LegalNotices legal_notices(const lib::AppContext& app) {
    LegalNotices notices;
    notices.version = app.package_version();
    notices.third_party = read_resource(app, kThirdPartyFile);
    notices.rtklib_license = read_resource(app, kRtklibLicenseFile);
    notices.eula = read_resource(app, kEulaFile);
    return notices;
}

void register_commands(lib::CommandTable& table) {
    table.add(lib::make_row<>("eula_state", lib::Runs::sync, {},
                              [](lib::AppContext& app) { return eula_state(app); }));
    table.add(lib::make_row<>("eula_accept", lib::Runs::sync, {},
                              [](lib::AppContext& app) { return eula_accept(app); }));
    table.add(lib::make_row<>("legal_notices", lib::Runs::sync, {},
                              [](lib::AppContext& app) { return legal_notices(app); }));
}

}  // namespace commands::legal
