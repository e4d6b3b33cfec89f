// The texts of the sound's control, in the languages of the text table (the table itself holds
// only the window's own texts).
#pragma once

#include <string>

namespace kavrel::sound {

enum class SoundText { TurnOn, TurnOff, NoSound, Volume };

// `language`: "Polski" or "English"; any other name gives the Polish text.
const std::string& sound_text(const std::string& language, SoundText key);

}  // namespace kavrel::sound
