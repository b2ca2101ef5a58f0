#include "commands/export.hpp"

#include <cmath>

#include <fmt/format.h>

#include "support/files.hpp"
#include "support/numbers.hpp"

namespace commands::exporting {

namespace {

constexpr std::string_view header_plain =
    ";Широта;Долгота;Высота;Горизонтальная точность;Вертикальная точность";
constexpr std::string_view header_angles =
    ";Широта;Долгота;Высота;Yaw;Pitch;Roll;Горизонтальная точность;Вертикальная точность";

void append_line(std::string& buffer, std::string_view text) {
    buffer += to_cp1251(text);
    buffer += "\r\n";
}

std::string angle(const std::optional<double>& value) {
    return value ? support::fixed(*value, 1) : std::string();
}

// What the first line reads while the file is written in place (a folder
// the user may not write): no header, so that a table cut by a kill is
// never taken for a whole one; as long as the header with its line end.
std::string unfinished_line(std::size_t length) {
    std::string line = to_cp1251("Экспорт не завершён");
    line.resize(length - 2, ' ');
    return line + "\r\n";
}

}  // namespace

std::string to_cp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
    while (i < utf8.size()) {
        const unsigned char lead = byte(i);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
        char32_t code = 0;
        bool valid = length != 0 && i + length <= utf8.size();
        if (valid) {
            code = length == 1 ? lead : lead & (0x7F >> length);
            for (std::size_t k = 1; k < length && valid; ++k) {
                if ((byte(i + k) & 0xC0) != 0x80)
                    valid = false;
                code = (code << 6) | (byte(i + k) & 0x3F);
            }
        }
        if (!valid) {
            // Not UTF-8: one question mark per stray byte.
            out += '?';
            ++i;
            continue;
        }
        i += length;
        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code >= 0x410 && code <= 0x44F)
            out += static_cast<char>(code - 0x350);
        else if (code == 0x401)
            out += static_cast<char>(0xA8);
        else if (code == 0x451)
            out += static_cast<char>(0xB8);
        else
            out += '?';
    }
    return out;
}

std::string display_text(const ExportFailure& f) {
    using Kind = ExportFailure::Kind;
    switch (f.kind) {
        case Kind::NoPositions:
            return "Нет позиций для экспорта.";
        case Kind::WriteFailed:
            return fmt::format("Ошибка записи: {}", f.detail);
        case Kind::NotCreated:
            return fmt::format("Не удалось создать файл: {}", f.detail);
    }
    return {};
}

support::Result<std::string, ExportFailure> export_csv(const ExportRequest& request) {
    using Kind = ExportFailure::Kind;
    if (request.positions.empty())
        return support::fail(ExportFailure{Kind::NoPositions, {}});
    bool angles = false;
    for (const auto& p : request.positions)
        if (p.yaw || p.pitch || p.roll) {
            angles = true;
            break;
        }

    std::string buffer;
    append_line(buffer, angles ? header_angles : header_plain);
    const std::string unfinished = unfinished_line(buffer.size());
    for (const auto& p : request.positions) {
        std::string line =
            fmt::format("{};{};{};{}", p.filename, support::fixed(p.latitude, 14),
                        support::fixed(p.longitude, 14), support::fixed(p.height, 4));
        if (angles)
            line += fmt::format(";{};{};{}", angle(p.yaw), angle(p.pitch), angle(p.roll));
        line += fmt::format(";{};{}",
                            support::fixed(std::sqrt(p.std_n * p.std_n + p.std_e * p.std_e), 3),
                            support::fixed(p.std_d, 3));
        append_line(buffer, line);
    }

    // Written whole beside the target and renamed over it: a write that fails
    // half-way (disk full, a size limit) leaves an earlier file as it was.
    // What killed exports of this name left beside it goes first; the folder
    // is the user's, so nothing else in it is touched.
    auto written = support::replace_file(request.path, buffer, 0666, unfinished);
    if (!written)
        return support::fail(
            ExportFailure{written.error().writing ? Kind::WriteFailed : Kind::NotCreated,
                          std::move(written).error().message});
    return fmt::format("Экспортировано {} позиций в {}", request.positions.size(), request.path);
}

void register_commands(lib::CommandTable& table) {
    table.add(
        lib::make_row<ExportRequest>("export_csv", lib::Runs::sync, {"request"},
                                     [](ExportRequest request) { return export_csv(request); }));
}

}  // namespace commands::exporting
