// Viewer of Vantrel's HTML log. The summary table at the end of the log links
// every level to showLevel, which hides that level's rows or shows them again.

// Shows or hides the rows of the table tableId whose class is className.
// Returns false so that the link that calls it does not navigate.
function showLevel(tableId, className) {
    var table = document.getElementById(tableId);
    if (!table) {
        return false;
    }
    var rows = table.getElementsByTagName("tr");
    var hide = null;
    for (var i = 0; i < rows.length; i++) {
        var row = rows[i];
        if (!hasClass(row, className)) {
            continue;
        }
        // The first matching row decides, so all rows of the level move together.
        if (hide === null) {
            hide = !hasClass(row, "hidden");
        }
        setClass(row, "hidden", hide);
    }
    markLink(className, hide === true);
    return false;
}

function hasClass(element, name) {
    return (" " + element.className + " ").indexOf(" " + name + " ") >= 0;
}

function setClass(element, name, on) {
    var names = element.className.split(/\s+/).filter(function (n) {
        return n !== "" && n !== name;
    });
    if (on) {
        names.push(name);
    }
    element.className = names.join(" ");
}

// Greys out the summary link of a hidden level.
function markLink(className, off) {
    var counts = document.getElementById("logcount");
    if (!counts) {
        return;
    }
    var links = counts.getElementsByTagName("a");
    for (var i = 0; i < links.length; i++) {
        var handler = links[i].getAttribute("onclick") || "";
        if (handler.indexOf("'" + className + "'") >= 0) {
            setClass(links[i], "off", off);
        }
    }
}
