#ifndef TRESORIA_SCREENS_WIN32_SECRET_BOX_H_
#define TRESORIA_SCREENS_WIN32_SECRET_BOX_H_

#include <windows.h>

#include "store/seal/secret.h"

namespace tresoria {

// The box a secret is typed into or shown in (a new code, the recovery key),
// drawn as an edit box is, in its parent's colours. The EDIT control keeps
// its text and an undo buffer in ordinary memory; this one keeps its text
// only in a Secret from the first key press, no undo and no selection, and
// draws each character on its own. Styles as the EDIT control's:
// ES_PASSWORD shows one asterisk per character, never copies and answers
// WM_GETTEXT with nothing; ES_READONLY takes no typing. A plain box copies
// its whole text with Ctrl+C, and the clipboard is emptied again after
// kSecretClipboardHoldMs unless something else was copied meanwhile.
inline constexpr wchar_t kSecretBoxClass[] = L"TresoriaSecretBox";
inline constexpr UINT kSecretClipboardHoldMs = 60 * 1000;

// Registers the class; safe to call again.
void RegisterSecretBox();

// A copy of the box's text, guarded as the box's own.
Secret SecretBoxText(HWND box);
// Replaces the box's text (wiping the old), or wipes it with an empty one.
void SetSecretBoxText(HWND box, const Secret& text);

// Test seam: how long a copy stays on the clipboard.
void SetSecretClipboardHold(UINT ms);

}  // namespace tresoria

#endif  // TRESORIA_SCREENS_WIN32_SECRET_BOX_H_
