#pragma once

#include <QUrl>

// The help site's page for the current language: Dutch for Dutch, English for every other language
// (the site takes the language as "language=xx_YY").
QUrl HelpPageUrl();

// The partner portal's downloads page of the timer family.
QUrl PartnerDownloadsUrl();
