/*
 * Sets up the message body viewer with its own message document, no link following, read-only and
 * without undo. Any resource that still reaches the browser's own loader gets a transparent
 * one-pixel picture, or empty text for every other type.
 */
#include "ui/HtmlBrowser.h"

#include <QImage>
#include <QTextDocument>

cMessageBrowser::cMessageBrowser(QWidget* parent) : QTextBrowser(parent)
{
    doc_ = new cMessageDocument(this);
    setDocument(doc_);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // Relative names must not be resolved against any folder of ours.
    setSearchPaths({});
}

QVariant cMessageBrowser::loadResource(int type, const QUrl&)
{
    if (type == QTextDocument::ImageResource) {
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
    return QString("");
}
