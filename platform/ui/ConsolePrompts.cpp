// The prompt set of a command-line program: message boxes become a question on standard error
// answered by a line on standard input, the password dialog a masked read at the terminal
// (platform/ui/Dialogs.h).
#include <cstdio>
#include <string>

#include "platform/Console.h"
#include "platform/ui/Dialogs.h"

namespace folio {

namespace {

const char* ButtonName(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return "Yes";
        case TMsgDlgBtn::mbNo: return "No";
        case TMsgDlgBtn::mbOK: return "OK";
        case TMsgDlgBtn::mbCancel: return "Cancel";
        case TMsgDlgBtn::mbAbort: return "Abort";
        case TMsgDlgBtn::mbRetry: return "Retry";
        case TMsgDlgBtn::mbIgnore: return "Ignore";
        case TMsgDlgBtn::mbAll: return "All";
        case TMsgDlgBtn::mbNoToAll: return "No to All";
        case TMsgDlgBtn::mbYesToAll: return "Yes to All";
    }
    return "?";
}

bool SameAnswer(const std::string& typed, const char* name) {
    const std::string wanted(name);
    if (typed.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (LowCaseAscii(static_cast<unsigned char>(typed[i])) != LowCaseAscii(static_cast<unsigned char>(wanted[i])))
            return false;
    }
    return true;
}

// The button the answer names, by its number in the list or by its name in any letter case.
const TMsgDlgBtn* ChosenButton(const std::string& typed, const TMsgDlgButtons& buttons) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (typed == std::to_string(i + 1) || SameAnswer(typed, ButtonName(buttons[i]))) return &buttons[i];
    }
    return nullptr;
}

TModalResult AskAtTerminal(const String& text, TMsgDlgType type, const TMsgDlgButtons& buttons) {
    if (!IsTerminal(TStdStream::Input) || buttons.empty())
        return NonInteractivePrompts().MessageDlg(text, type, buttons);
    const String caption = MessageDlgCaption(type);
    std::fprintf(stderr, "%s%s%s\n", U8(caption).c_str(), caption.empty() ? "" : ": ", U8(text).c_str());
    for (;;) {
        for (std::size_t i = 0; i < buttons.size(); ++i)
            std::fprintf(stderr, "%s%zu) %s", i == 0 ? "" : "  ", i + 1, ButtonName(buttons[i]));
        std::fputs("? ", stderr);
        std::fflush(stderr);
        std::string line;
        // End of input and Ctrl-C close the question as a window would be closed.
        if (!ReadInputLine(line)) return NonInteractivePrompts().MessageDlg(text, type, buttons);
        if (const TMsgDlgBtn* button = ChosenButton(U8(Trim(S(line))), buttons)) return ModalResultOf(*button);
    }
}

bool ReadPasswordAtTerminal(const String& caption, const String& prompt, String& password) {
    if (!IsTerminal(TStdStream::Input)) return false;
    std::fprintf(stderr, "%s\n%s", U8(caption).c_str(), U8(prompt).c_str());
    std::fflush(stderr);
    std::string typed;
    bool interrupted = false;
    const bool accepted = ReadMaskedPassword(typed, interrupted, kPasswordDialogMaxLength);
    std::fputc('\n', stderr);
    if (!accepted) return false;
    password = S(typed);
    return true;
}

bool TerminalToAsk() { return IsTerminal(TStdStream::Input); }

}  // namespace

TPrompts ConsolePrompts() { return TPrompts{&AskAtTerminal, &ReadPasswordAtTerminal, &TerminalToAsk}; }

}  // namespace folio
