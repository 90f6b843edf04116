#pragma once

// The element tree of an HTML page, parsed as browsers parse (gumbo), with
// the names and attributes of every element in document order. The tree is
// built and kept without recursion, so a page nested hundreds of thousands
// of elements deep cannot exhaust a thread's stack.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <vector>

class HtmlDocument {
public:
  struct Element {
    QString name;                              // lower case: "a", "img", "frame"
    QList<QPair<QString, QString>> attributes; // names in lower case, in page order
    int parent = -1;                           // index in Elements(); -1 for the root element
    int depth = 0;                             // 0 for the root element
  };

  // Parses a page. charset is the one the server named ("" for UTF-8); the
  // ISO 8859-1 family is converted, anything else is taken as UTF-8.
  static HtmlDocument Parse(const QByteArray &html, const QString &charset = QString());

  // Every element in document order ("<html>" first).
  const std::vector<Element> &Elements() const { return elements_; }
  // The attribute's value (first occurrence); empty when absent.
  static QString Attribute(const Element &element, const QString &name);
  static bool HasAttribute(const Element &element, const QString &name);
  // The elements with this name, in document order.
  std::vector<const Element *> ElementsNamed(const QString &name) const;
  // The text of the page's <title>, with runs of white space made one.
  QString Title() const { return title_; }

private:
  std::vector<Element> elements_;
  QString title_;
};
