/*
 * Supplies the page shown when the page set file cannot be used: a fixed, self-contained HTML
 * document that names skn.dat, says the devices are unaffected and lists the steps to restore it.
 * Its styles are inline and it loads no script, image or other file, so it renders without
 * anything from the broken set.
 */
#include "browser/page_set_error.h"

QByteArray pageSetErrorPage() {
  return QByteArrayLiteral(R"HTML(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>QuarvelSkytrel cannot show its pages</title>
<style>
html, body { margin: 0; height: 100%; background: #1e2127; color: #d7dae0;
  font: 13px/1.5 "DejaVu Sans", "Segoe UI", Arial, sans-serif; }
main { max-width: 440px; margin: 0 auto; padding: 48px 24px; }
h1 { color: #ffffff; font-size: 18px; margin: 0 0 12px; }
p { margin: 0 0 12px; }
ol { margin: 0 0 12px; padding-left: 20px; }
code { background: #16181d; padding: 1px 4px; border-radius: 3px; }
</style></head>
<body><main>
<h1>The program's pages could not be opened</h1>
<p>QuarvelSkytrel keeps its pages in the file <code>skn.dat</code> in its program folder. That file is
missing or damaged, so there is nothing to show here. Your devices and their settings are not affected.</p>
<ol>
<li>Close QuarvelSkytrel (also from the tray, if it is there).</li>
<li>Install the program again, or copy <code>skn.dat</code> from a fresh copy of the program into its folder.</li>
<li>Start QuarvelSkytrel again.</li>
</ol>
</main></body></html>
)HTML");
}
