/*
 * Gives the words of the sound control in Polish or English from a fixed table.
 */
#include "sound/sound_texts.h"

namespace kavrel::sound {

const std::string& sound_text(const std::string& language, SoundText key) {
    struct Pair {
        std::string polish, english;
    };
    static const Pair kTexts[] = {
        {"Włącz dźwięk kamery", "Turn the camera's sound on"},
        {"Wyłącz dźwięk kamery", "Turn the camera's sound off"},
        {"Kamera nie przesyła dźwięku", "The camera sends no sound"},
        {"Głośność", "Volume"},
    };
    // The key is the row's index, so the rows must keep the order of SoundText.
    const Pair& pair = kTexts[static_cast<int>(key)];
    return language == "English" ? pair.english : pair.polish;
}

}  // namespace kavrel::sound
