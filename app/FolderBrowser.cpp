/*
 * Shows a Qt directory dialog that starts at the home folder and has fixed Russian labels. It
 * returns the chosen folder in native, cleaned form, or nothing when cancelled.
 */
#include "app/FolderBrowser.h"

#include <QDir>
#include <QFileDialog>

namespace kdt::app {

std::optional<QString> BrowseForFolder(QWidget* owner) {
  QFileDialog dialog(owner, QStringLiteral("Мой компьютер"), QDir::homePath());
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // The window speaks Russian whatever Qt translations are installed.
  dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
  dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Выбрать:"));
  dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Показывать:"));
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Выбрать"));
  dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  // The single filter matches every name. HideNameFilterDetails shows only its label, not the
  // pattern.
  dialog.setNameFilter(QStringLiteral("Папки (*)"));
  // An accepted dialog with an empty selection is treated like a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // cleanPath drops a trailing separator but for the root's.
  return QDir::toNativeSeparators(QDir::cleanPath(dialog.selectedFiles().constFirst()));
}

}  // namespace kdt::app
