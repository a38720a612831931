#include "app/display/alarmsound.h"

#include "ui/soundplayer.h"

namespace display {

namespace {

class PlayerSound final : public AlarmSound {
public:
    void playLoop(const std::string &file, double repeatDelaySeconds) override
    {
        if (!player)
            player = std::make_unique<ui::SoundPlayer>();
        player->setPlayState(ui::SoundPlayer::PlayState::Stopped);
        player->setWaveFile(QString::fromStdString(file));
        player->setRepDelay(repeatDelaySeconds);
        player->setPlayState(ui::SoundPlayer::PlayState::Continuous);
    }
    void stop() override
    {
        if (player)
            player->setPlayState(ui::SoundPlayer::PlayState::Stopped);
    }
    bool loopPlaying() const override
    {
        return player && player->playState() == ui::SoundPlayer::PlayState::Continuous;
    }

private:
    std::unique_ptr<ui::SoundPlayer> player;
};

} // namespace

std::unique_ptr<AlarmSound> makePlayerSound() { return std::make_unique<PlayerSound>(); }

} // namespace display
