// The settings file of the first-run defaults, byte for byte as the main application writes it.
#pragma once

inline constexpr char kDefaultSettingsText[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>enabled</key>\n"
    "\t<true/>\n"
    "\t<key>largesize</key>\n"
    "\t<real>1073741824</real>\n"
    "\t<key>largeseconds</key>\n"
    "\t<real>1800</real>\n"
    "\t<key>defaultseconds</key>\n"
    "\t<real>86400</real>\n"
    "\t<key>version</key>\n"
    "\t<string>1.0.2</string>\n"
    "</dict>\n"
    "</plist>\n";
