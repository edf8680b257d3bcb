/*
 * Draws one progress line on a stream with a carriage return and the ANSI erase-to-end sequence.
 * Begin starts a stretch and its clock, Advance counts steps and redraws once enough time has
 * passed, and Clear wipes the drawn line. drawn_ records whether a line is on screen, so Clear
 * writes only when needed. Messages go through Err(), whose TClearingBuffer clears the line before
 * passing any character or block on, so the next Advance draws again at once. Text is static and
 * builds the string from counts and seconds alone.
 */
#include "app/unitCliProgress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace pelmora {
namespace {

// Back to the line's start, and everything after the cursor erased, so
// that a shorter line leaves nothing of a longer one behind.
constexpr const char* kReturn = "\r";
constexpr const char* kEraseToEnd = "\033[K";

double SteadySeconds()
{
    // Only differences between readings are used, so the epoch does not matter.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Duration(double seconds)
{
    // Rounds up, so 0.2 s left shows as "0:01", not "0:00". For example, 75 s gives "1:15" and
    // 3725 s gives "1:02:05".
    const auto whole = std::int64_t(std::ceil(seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    return text;
}

} // namespace

TProgressLine::TProgressLine(std::ostream& err, bool shown, TClock clock)
    : err_(err), shown_(shown), clock_(clock ? std::move(clock) : TClock(SteadySeconds))
{
}

void TProgressLine::Begin(std::string what, std::int64_t total)
{
    Clear();
    what_ = std::move(what);
    total_ = total;
    done_ = 0;
    // The clock is read only when the line can be drawn.
    if (shown_) begun_ = clock_();
}

void TProgressLine::Advance(std::int64_t by)
{
    done_ += by;
    if (!shown_) return;
    const double now = clock_();
    if (now - begun_ < kQuietSeconds) return;
    // A line cleared by a message comes back at once.
    if (!drawn_ || now - drawnAt_ >= kRedrawSeconds) Draw(now);
}

TProgressLine::TClearingBuffer::int_type TProgressLine::TClearingBuffer::overflow(int_type c)
{
    // An eof argument carries no character: it reports success without clearing the line.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_.Clear();
    line_.err_.put(traits_type::to_char_type(c));
    return line_.err_ ? c : traits_type::eof();
}

std::streamsize TProgressLine::TClearingBuffer::xsputn(const char* text, std::streamsize count)
{
    line_.Clear();
    line_.err_.write(text, count);
    return line_.err_ ? count : 0;
}

int TProgressLine::TClearingBuffer::sync()
{
    line_.err_.flush();
    return line_.err_ ? 0 : -1;
}

void TProgressLine::Clear()
{
    if (!drawn_) return;
    err_ << kReturn << kEraseToEnd << std::flush;
    drawn_ = false;
}

void TProgressLine::Draw(double now)
{
    err_ << kReturn << Text(what_, done_, total_, now - begun_) << kEraseToEnd << std::flush;
    drawn_ = true;
    drawnAt_ = now;
}

std::string TProgressLine::Text(const std::string& what, std::int64_t done, std::int64_t total, double elapsed)
{
    // done is clamped to between 0 and total, with a negative total taken as 0, and a total of 0
    // or less shows 100%. Example: 1234 of 7876 gives 15%.
    done = std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total, 0));
    const std::int64_t percent = total > 0 ? done * 100 / total : 100;
    std::string text = what + ": " + std::to_string(done) + "/" + std::to_string(total) + " (" +
                       std::to_string(percent) + "%)";
    if (done > 0 && done < total && elapsed >= 1.0)
        text += ", " + Duration(elapsed / double(done) * double(total - done)) + " left";
    return text;
}

} // namespace pelmora
