#include "store/BootState.h"

#include <array>

namespace BootStates {

namespace {

struct FileStateFacts {
    UnitFileState state;
    const char16_t *word;
    BootStart start;
};

constexpr std::array kFileStates{
    FileStateFacts{UnitFileState::Enabled, u"enabled", BootStart::Starts},
    // Its links live under /run, which the next boot starts without.
    FileStateFacts{UnitFileState::EnabledRuntime, u"enabled-runtime", BootStart::DoesNotStart},
    // Linked into the search path from elsewhere, but wanted by nothing until it is enabled too.
    FileStateFacts{UnitFileState::Linked, u"linked", BootStart::DoesNotStart},
    FileStateFacts{UnitFileState::LinkedRuntime, u"linked-runtime", BootStart::DoesNotStart},
    FileStateFacts{UnitFileState::Alias, u"alias", BootStart::Otherwise},
    FileStateFacts{UnitFileState::Masked, u"masked", BootStart::Masked},
    FileStateFacts{UnitFileState::MaskedRuntime, u"masked-runtime", BootStart::Masked},
    FileStateFacts{UnitFileState::Static, u"static", BootStart::Otherwise},
    FileStateFacts{UnitFileState::Indirect, u"indirect", BootStart::Otherwise},
    FileStateFacts{UnitFileState::Generated, u"generated", BootStart::Otherwise},
    FileStateFacts{UnitFileState::Transient, u"transient", BootStart::Otherwise},
    FileStateFacts{UnitFileState::Disabled, u"disabled", BootStart::DoesNotStart},
    FileStateFacts{UnitFileState::Bad, u"bad", BootStart::Broken},
};

constexpr std::array<std::pair<UnitPreset, const char16_t *>, 3> kPresets{{
    {UnitPreset::Enabled, u"enabled"},
    {UnitPreset::Disabled, u"disabled"},
    {UnitPreset::Ignored, u"ignored"},
}};

const FileStateFacts &fileStateFacts(UnitFileState state) {
    for (const FileStateFacts &facts : kFileStates) {
        if (facts.state == state)
            return facts;
    }
    return kFileStates.back(); // unreachable: every state has its row
}

} // namespace

QString word(UnitFileState state) {
    return QString::fromUtf16(fileStateFacts(state).word);
}

std::optional<UnitFileState> fromWord(QStringView word) {
    for (const FileStateFacts &facts : kFileStates) {
        if (word == QStringView(facts.word))
            return facts.state;
    }
    return std::nullopt;
}

QString presetWord(UnitPreset preset) {
    for (const auto &[known, text] : kPresets) {
        if (known == preset)
            return QString::fromUtf16(text);
    }
    return {}; // unreachable: every preset has its row
}

std::optional<UnitPreset> presetFromWord(QStringView word) {
    for (const auto &[preset, text] : kPresets) {
        if (word == QStringView(text))
            return preset;
    }
    return std::nullopt;
}

BootStart startOf(UnitFileState state) {
    return fileStateFacts(state).start;
}

} // namespace BootStates
