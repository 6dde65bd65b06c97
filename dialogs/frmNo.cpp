#include "dialogs/frmNo.h"

// Placeholder until the code dialogs are built.
namespace tolvaran {
TfrmCodeIn::TfrmCodeIn(QWidget* parent) : QDialog(parent) {}
TfrmCodeIn::~TfrmCodeIn() = default;
TfrmCodeDe::TfrmCodeDe(QWidget* parent) : TfrmCodeIn(parent) {}
} // namespace tolvaran
