#pragma once
// The label open in Tagsmith with what the window keeps about it (file name, modified flag,
// the saved copy of the QR block, current and armed part), and the label file commands
// without their dialogs: open, save ("BL"), save as ("AL") and the save question's outcome.
// Files are read by core's one label file reader with the label editor's rules (strictly, and
// the picture always in rows of width / 8 bytes): a file that is no whole label is refused
// with a message and the open label stays as it was.
#include "label_model.h"
#include "undo_stack.h"

#include <functional>

namespace tagsmith {

struct LabelDocument {
    Label label;
    QString fileName;          // full path; empty for a new label
    bool modified = false;
    QByteArray savedQr = defaultQrBlock(); // the QR block as last loaded or saved
    int currentPart = 0;
    int armedPart = 0;
    int workState = 0;         // 0 idle, 1 a part armed for placing, 2 dragging
    int messageRowChars = 0;   // characters per row of message 1, set by its preview
    // Undo snapshots of this label's picture. Whatever replaces or resizes the label (New,
    // Open, an upload, Resize) clears them, so an undo never brings back another label's picture.
    UndoStack undo;

    // The save question is due when the label or its QR settings changed.
    bool needsSaveQuestion() const { return modified || label.qrBlock != savedQr; }
};

// Reads label file bytes into a label, over the label held (an older header keeps the held
// alignments, a legacy file the held parts 18..30). Returns false with *error and leaves
// `label` unchanged when the bytes are no whole label.
bool readLabelBytes(const QByteArray &bytes, Label &label, const LabelEnv &env, QString *error);

// The bytes of a label file of the variant (BL or AL): the picture packed in rows of width / 8
// bytes (this refreshes header byte 503 when the name width is kept).
QByteArray labelFileBytes(Label &label, tmk::LabelFile::Variant variant, const LabelEnv &env);

// Opens a label file: on success the document holds it, not modified, with its file name
// and saved QR copy; on failure nothing changes.
bool openLabelFile(LabelDocument &doc, const QString &path, const LabelEnv &env, QString *error);

// Writes the label (replacing the file only when the whole file was written). On success the
// document is not modified, keeps the QR copy and, for Save As, the new name; on failure it
// keeps its name and modified flag.
bool saveLabelFile(LabelDocument &doc, const QString &path, tmk::LabelFile::Variant variant,
                   const LabelEnv &env, QString *error);

// The save question: true means go on. Not asked when nothing changed; Yes goes on only when
// `save` succeeded; No goes on; Cancel stops.
enum class SaveAnswer { Yes, No, Cancel };
bool AskSaveChanges(const LabelDocument &doc, const std::function<SaveAnswer()> &ask,
                    const std::function<bool()> &save);

} // namespace tagsmith
