// The map page's map operations (window.mapApi) over Leaflet, which the page loads first from its
// installed files: maps, points, polylines, overlay views with their floating pane and
// projection, the zoom event, and bounds. The map's tiles come from the one tile server the
// operator named (the page's "tile-server" meta element, a URL template with {z}, {x}, {y} and
// optionally {s}); nothing else is fetched. Animations are off, so that a pan or zoom has taken
// effect when the call returns, as the page's pan rule assumes.
(function (root) {
    "use strict";
    var L = root.L;

    function LatLng(lat, lng) {
        this._lat = Number(lat);
        this._lng = Number(lng);
    }
    LatLng.prototype.lat = function () { return this._lat; };
    LatLng.prototype.lng = function () { return this._lng; };
    LatLng.prototype.toLeaflet = function () { return L.latLng(this._lat, this._lng); };

    function fromLeaflet(point) {
        return new LatLng(point.lat, point.lng);
    }

    // Listeners by event name on any object of this API; "zoom_changed" of a map follows
    // Leaflet's zoomend.
    var event = {
        addListener: function (target, name, handler) {
            target._listeners = target._listeners || {};
            (target._listeners[name] = target._listeners[name] || []).push(handler);
        },
        trigger: function (target, name) {
            ((target._listeners || {})[name] || []).slice().forEach(function (handler) { handler(); });
        }
    };

    function tileServer() {
        var meta = root.document.querySelector('meta[name="tile-server"]');
        return meta ? meta.getAttribute("content") : "";
    }

    function Map(element, options) {
        var self = this;
        if (options.backgroundColor) {
            element.style.background = options.backgroundColor;
        }
        this._leaflet = L.map(element, {
            center: options.center.toLeaflet(),
            zoom: options.zoom,
            zoomAnimation: false,
            fadeAnimation: false,
            markerZoomAnimation: false,
            inertia: false,
            worldCopyJump: false,
            // Its link would lead the panel's browser to Leaflet's web site.
            attributionControl: false
        });
        var template = tileServer();
        if (template) {
            L.tileLayer(template, {maxZoom: 19, minZoom: 0}).addTo(this._leaflet);
        }
        // The marker's canvas lies above the tiles and the trail, as a floating pane would.
        this._floatPane = this._leaflet.createPane("torvoFloat");
        this._floatPane.style.zIndex = 650;
        this._floatPane.style.pointerEvents = "none";
        this._overlays = [];
        // Registered after the view is set, so that the first zoom change seen is the page's own.
        this._leaflet.on("zoomend", function () { event.trigger(self, "zoom_changed"); });
        this._leaflet.on("viewreset zoomend moveend", function () {
            self._overlays.forEach(function (overlay) { overlay.draw(); });
        });
    }
    Map.prototype.getZoom = function () { return this._leaflet.getZoom(); };
    Map.prototype.setZoom = function (zoom) {
        if (zoom !== this._leaflet.getZoom()) {
            this._leaflet.setZoom(zoom, {animate: false});
        }
    };
    Map.prototype.getCenter = function () { return fromLeaflet(this._leaflet.getCenter()); };
    Map.prototype.setCenter = function (center) {
        this._leaflet.setView(center.toLeaflet(), this._leaflet.getZoom(), {animate: false});
    };
    Map.prototype.panTo = function (center) {
        this._leaflet.panTo(center.toLeaflet(), {animate: false});
    };
    Map.prototype.getBounds = function () {
        var bounds = this._leaflet.getBounds();
        return {contains: function (point) { return bounds.contains(point.toLeaflet()); }};
    };

    // The trail's points: the page changes them through this list, and the line follows.
    function Path(polyline) {
        this._polyline = polyline;
        this._points = [];
    }
    Path.prototype._changed = function () {
        this._polyline._leaflet.setLatLngs(this._points.map(function (point) { return point.toLeaflet(); }));
    };
    Path.prototype.push = function (point) { this._points.push(point); this._changed(); };
    Path.prototype.getLength = function () { return this._points.length; };
    Path.prototype.getAt = function (index) { return this._points[index]; };
    Path.prototype.removeAt = function (index) {
        var removed = this._points.splice(index, 1)[0];
        this._changed();
        return removed;
    };

    function Polyline(options) {
        this._leaflet = L.polyline([], {
            color: options.strokeColor,
            opacity: options.strokeOpacity,
            weight: options.strokeWeight,
            interactive: false
        });
        this._path = new Path(this);
        this._map = null;
    }
    Polyline.prototype.getPath = function () { return this._path; };
    Polyline.prototype.getMap = function () { return this._map; };
    Polyline.prototype.setMap = function (map) {
        if (this._map) {
            this._leaflet.remove();
        }
        this._map = map || null;
        if (this._map) {
            this._leaflet.addTo(this._map._leaflet);
        }
    };

    // An overlay the page subclasses: onAdd when put on a map, draw whenever the view changes.
    function OverlayView() {}
    OverlayView.prototype.setMap = function (map) {
        if (this._map) {
            var overlays = this._map._overlays;
            overlays.splice(overlays.indexOf(this), 1);
            if (this.onRemove) {
                this.onRemove();
            }
        }
        this._map = map || null;
        if (this._map) {
            this._map._overlays.push(this);
            if (this.onAdd) {
                this.onAdd();
            }
            this.draw();
        }
    };
    OverlayView.prototype.getMap = function () { return this._map; };
    OverlayView.prototype.getPanes = function () {
        return this._map ? {floatPane: this._map._floatPane} : null;
    };
    // Pixels of the panes' common layer, which moves with the map as a whole.
    OverlayView.prototype.getProjection = function () {
        var map = this._map;
        if (!map) {
            return null;
        }
        return {
            fromLatLngToDivPixel: function (point) { return map._leaflet.latLngToLayerPoint(point.toLeaflet()); }
        };
    };

    root.mapApi = {
        LatLng: LatLng,
        Map: Map,
        Polyline: Polyline,
        OverlayView: OverlayView,
        event: event,
        MapTypeId: {ROADMAP: "roadmap"},
        MapTypeControlStyle: {DROPDOWN_MENU: 2}
    };
})(window);
