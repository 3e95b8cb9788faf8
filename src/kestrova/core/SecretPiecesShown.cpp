// Masking a text against the pieces of the secrets added: the texts are read twice (as written,
// and as their reader reads them), every kind of match marks each reading, and what any of them
// marked is masked in the text as written.

#include <algorithm>
#include <utility>

#include "kestrova/core/SecretPieceReading.h"
#include "kestrova/core/SecretPieces.h"
#include "kestrova/platform/foundation/Text.h"
#include "kestrova/platform/foundation/TextAsRead.h"

namespace kestrova {

namespace {

// Each text as written, with every masked stretch and whatever stands between two of them that
// is no letter or number as one mark. `masked` holds, for each text, a count per byte that is
// above zero where a byte is masked (a difference array, summed here). Of each text only its
// first `shownBytes` are written (a masked stretch that crosses them as its mark).
std::vector<std::string> written(const std::vector<std::string_view>& texts,
                                 std::vector<std::vector<int>>& masked,
                                 const std::vector<std::size_t>& shownBytes) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (std::size_t t = 0; t < texts.size(); ++t) {
        const std::string_view text = texts[t].substr(0, shownBytes[t]);
        std::vector<int>& bytes = masked[t];
        for (std::size_t k = 1; k < bytes.size(); ++k) bytes[k] += bytes[k - 1];
        std::string shown;
        std::size_t copied = 0;
        for (std::size_t at = 0; at < text.size();) {
            if (bytes[at] <= 0) {
                ++at;
                continue;
            }
            std::size_t to = at;
            while (true) {
                while (to < text.size() && bytes[to] > 0) ++to;
                // What stands before the next masked byte: one mark with them when it holds no
                // letter or number.
                std::size_t next = to;
                bool word = false;
                std::u32string form;
                while (next < text.size() && bytes[next] <= 0 && !word) {
                    const std::size_t from = next;
                    const char32_t c = platform::decodeUTF8At(text, next);
                    form.clear();
                    word = platform::appendComparable(form, c) && !form.empty();
                    if (word) next = from;
                }
                if (word || next >= text.size()) break;
                to = next;
            }
            shown.append(text.substr(copied, at - copied));
            shown.append(SecretPieces::mark);
            copied = to;
            at = to;
        }
        shown.append(text.substr(copied));
        out.push_back(std::move(shown));
    }
    return out;
}

// A reading's room (its units, their characters and marks), kept on this thread from one text to
// the next: a line's reading of a few thousand characters (a status and a reason of ligatures
// that each read as 18) would take fresh pages from the system each time, and their faults cost
// as much as the reading. Past this many units (a line reads fewer) it is given back.
constexpr std::size_t kKeptUnits = 64 * 1024;
pieces::Reading& keptReading() {
    thread_local pieces::Reading reading;
    return reading;
}

}  // namespace

std::vector<std::string> SecretPieces::shown(const std::vector<std::string_view>& texts) const {
    std::vector<std::size_t> whole;
    for (const std::string_view text : texts) whole.push_back(text.size());
    return shown(texts, whole);
}

std::vector<std::string> SecretPieces::shown(const std::vector<std::string_view>& texts,
                                             const std::vector<std::size_t>& shownBytes) const {
    if (empty_) {
        std::vector<std::string> out;
        for (std::size_t t = 0; t < texts.size(); ++t)
            out.emplace_back(texts[t].substr(0, shownBytes[t]));
        return out;
    }
    std::vector<std::vector<int>> masked(texts.size());
    for (std::size_t t = 0; t < texts.size(); ++t) masked[t].assign(texts[t].size() + 1, 0);

    // Each way a reader may read the texts: as written and as their reader decodes them, each
    // with letters that imitate others read folded first and, where that reads otherwise, as
    // they show (`pieces::LookAlikes`).
    const bool otherwise = std::any_of(texts.begin(), texts.end(), platform::mayReadOtherwise);
    std::vector<std::vector<platform::ReadCharacter>> characters(texts.size());
    pieces::CharacterForms forms;  // shared by every reading
    for (const bool asRead : {false, true}) {
        if (asRead && !otherwise) break;
        // (As read from the characters as written.)
        for (std::size_t t = 0; t < texts.size(); ++t)
            characters[t] = asRead ? platform::readAsAReaderDoes(characters[t])
                                   : platform::readAsWritten(texts[t]);
        bool readsOtherwise = false;
        for (const auto lookAlikes :
             {pieces::LookAlikes::foldedFirst, pieces::LookAlikes::asWritten}) {
            if (lookAlikes == pieces::LookAlikes::asWritten && !readsOtherwise) break;
            pieces::Reading& reading = keptReading();
            reading.units.clear();
            std::uint32_t token = 0;
            for (std::size_t t = 0; t < texts.size(); ++t) {
                token = pieces::readUnits(characters[t], lookAlikes, static_cast<std::uint32_t>(t),
                                          token, reading.units, &readsOtherwise, &forms);
            }
            markReading(reading, masked);
            if (reading.units.capacity() > kKeptUnits) reading = pieces::Reading();
        }
    }
    return written(texts, masked, shownBytes);
}

// Every kind of match on one reading, and what they marked counted on the bytes of the texts.
void SecretPieces::markReading(pieces::Reading& reading,
                               std::vector<std::vector<int>>& masked) const {
    reading.finish();
    matchPieces(reading);
    matchSpans(reading);
    reading.judgeFound();
    matchEncoded(reading);
    matchShort(reading);
    matchDigits(reading);
    matchExpiries(reading);
    matchRecords(reading);  // (after the others: it reads what they masked)
    for (std::size_t u = 0; u < reading.units.size(); ++u) {
        if (!reading.masked[u]) continue;
        const pieces::Unit& unit = reading.units[u];
        ++masked[unit.text][unit.begin];
        --masked[unit.text][unit.end];
        // What reads as one space or mark between two masked characters goes with them (a
        // reference to "@" between two stretches of a password).
        const pieces::Unit* before =
            u > 0 && reading.masked[u - 1] ? &reading.units[u - 1] : nullptr;
        if (before && before->text == unit.text && unit.before != 0 &&
            unit.before != pieces::kMany && before->end < unit.begin) {
            ++masked[unit.text][before->end];
            --masked[unit.text][unit.begin];
        }
    }
}

std::string SecretPieces::shown(std::string_view text) const {
    return std::move(shown(std::vector<std::string_view>{text}).front());
}

}  // namespace kestrova
