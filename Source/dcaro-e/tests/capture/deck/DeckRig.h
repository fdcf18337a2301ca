#pragma once
// Simulated decks for the capture screen's tests, behind a face that needs
// none of the driver's headers (they do not mix with the windowing layer's).
#include <cstdint>
#include <memory>
#include <string>

namespace CaptureDeck {

// The plug-ins and the device-event manager, registered in the current
// user store; false on the first that will not register.
bool RegisterPlugins(std::string* failed);

// The run's tapes, made once per run; empty when they cannot be made.
std::string MakeTapes();

// Transport modes of the deck, as the driver names them.
enum class Mode { Play, Stop, Rewind, FastForward, Other };

class Deck {
public:
    // The tape of that name among the run's tapes, in a deck plugged into
    // the process's bus; null when the tape cannot be read.
    static std::unique_ptr<Deck> Plug(const std::string& tapes, const std::string& name);
    // A Tapex deck holding a cleaning tape of 525 lines (its cassette
    // memory says nothing of it: the flag alone).
    static std::unique_ptr<Deck> PlugCleaningTapex();
    ~Deck();
    void Unplug();
    // Transport commands given on the deck itself.
    void SetMode(Mode mode);
    void Eject();
    void Insert();
    // The deck answers no time code request (true) or every one.
    void SetTimecodeRefused(bool refused);
    Mode GetMode() const;
    // Whether the deck reached the mode within the clock's milliseconds.
    bool WaitForMode(Mode mode, unsigned milliseconds);
    // The head's position, in frames from the tape's start.
    std::uint32_t HeadFrame() const;
    // The head's time code as the screen writes it: " HH:MM:SS:FF".
    std::u16string HeadTimecode() const;

private:
    struct State;
    explicit Deck(std::unique_ptr<State> state);
    std::unique_ptr<State> m;
};

} // namespace CaptureDeck
