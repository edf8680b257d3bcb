#pragma once
// The progress line of pelmora-cli's long commands: "export: 1234/7876
// (15%), 0:48 left" on stderr, redrawn in place, while stderr is a
// terminal. Redirected output, logs and --json stay as they were.

#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace pelmora {

// Seconds from any fixed start; steady, so the time left never runs backwards.
using TClock = std::function<double()>;

// What a run of pelmora-cli may know of where it runs: whether its stderr
// is a terminal (only there is a progress line drawn), and the clock the
// line's time left is reckoned by (std::chrono::steady_clock when empty).
struct TCliTerminal {
    bool ErrIsTerminal = false;
    TClock Clock;
};

class TProgressLine {
public:
    // Draws on `err` only when `shown`.
    TProgressLine(std::ostream& err, bool shown, TClock clock = {});
    // Clears the line, also on the way out of an error, so that what is
    // printed next starts on a line of its own.
    ~TProgressLine() { Clear(); }
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    // A new stretch of work of `total` steps, called `what`: the line of
    // the last one goes, and the time left is reckoned from now.
    void Begin(std::string what, std::int64_t total);
    // `by` more steps are done. The line is drawn once the stretch has run
    // kQuietSeconds (quick work shows none), then at most every
    // kRedrawSeconds, and at once after a Message cleared it.
    void Advance(std::int64_t by = 1);
    // The stream for the command's messages while the line may be drawn:
    // text written to it clears the line first, so that it stands alone;
    // the next Advance draws the line again below it.
    std::ostream& Err() { return messages_; }
    // Clears the line when one is drawn.
    void Clear();
    // Whether the line is ever drawn: work done only for it can be left out.
    bool Shown() const { return shown_; }

    // The line's text after `done` of `total` steps in `elapsed` seconds:
    // "WHAT: DONE/TOTAL (PERCENT%)", then ", M:SS left" (H:MM:SS from an
    // hour) once a second has passed and a step is done: before that a
    // rate would be mere noise.
    static std::string Text(const std::string& what, std::int64_t done, std::int64_t total, double elapsed);

    static constexpr double kQuietSeconds = 0.5;
    static constexpr double kRedrawSeconds = 0.1;

private:
    // Passes everything on to the line's stream, clearing the line first.
    class TClearingBuffer : public std::streambuf {
    public:
        explicit TClearingBuffer(TProgressLine& line) : line_(line) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        TProgressLine& line_;
    };

    void Draw(double now);

    std::ostream& err_;
    TClearingBuffer buffer_{*this};
    std::ostream messages_{&buffer_};
    bool shown_;
    TClock clock_;
    std::string what_;
    std::int64_t done_ = 0, total_ = 0;
    double begun_ = 0, drawnAt_ = 0;
    bool drawn_ = false; // the line is on the terminal now
};

} // namespace pelmora
