#pragma once
// The two code dialogs. TfrmCodeDe is built from TfrmCodeIn's form description and brings only
// its own caption and its own OK (decryption).

#include <QDialog>

namespace tolvaran {

class TfrmCodeIn : public QDialog {
    Q_OBJECT

public:
    explicit TfrmCodeIn(QWidget* parent = nullptr);
    ~TfrmCodeIn() override;
};

class TfrmCodeDe : public TfrmCodeIn {
    Q_OBJECT

public:
    explicit TfrmCodeDe(QWidget* parent = nullptr);
};

} // namespace tolvaran
