/*
 * HbbTV / OIPF object layer for an ordinary browser page.
 *
 * Red-button applications are written for a television that provides the
 * OIPF objects (application manager, configuration, capabilities,
 * video/broadcast, A/V control) and delivers the remote control's keys as key
 * events with the VK_ codes. The player injects this script as the first
 * script of every application document; it gives the application those objects
 * on top of the page's own <object> elements, plays the channel in a video
 * element inside the video/broadcast object, and talks to the player through
 * sendObjectMessage (defined by the line below, which the player replaces).
 *
 * Entry points for the player: performKeypress(keyName), checkVideoHandler(),
 * loadMedia(url, licenceUrl, clearKeyUrl), and window.HBBTV_POLYFILL_NS.currentChannel.
 */
%GetCommunicationLayer%

(function (window, document) {
  "use strict";

  var NS = window.HBBTV_POLYFILL_NS = window.HBBTV_POLYFILL_NS || {};
  if (NS.installed) {
    return;
  }
  NS.installed = true;

  // The channel the application starts on until the player says otherwise;
  // the player replaces these three numbers with the triplet of the channel.
  var defaultChannel = {
    'onid': 1,
    'tsid': 1019,
    'sid': 10301,
    'name': "Lumaro Max",
    'ccid': "ccid:dvbt.1"
  };
  NS.defaultChannel = defaultChannel;

  // ------------------------------------------------------------ key codes
  var keyCodes = {
    VK_ENTER: 13, VK_LEFT: 37, VK_UP: 38, VK_RIGHT: 39, VK_DOWN: 40,
    VK_PAGE_UP: 33, VK_PAGE_DOWN: 34, VK_BACK: 461,
    VK_0: 48, VK_1: 49, VK_2: 50, VK_3: 51, VK_4: 52,
    VK_5: 53, VK_6: 54, VK_7: 55, VK_8: 56, VK_9: 57,
    VK_RED: 403, VK_GREEN: 404, VK_YELLOW: 405, VK_BLUE: 406,
    VK_PLAY_PAUSE: 402, VK_PAUSE: 19, VK_PLAY: 415, VK_STOP: 413,
    VK_REWIND: 412, VK_FAST_FWD: 417, VK_RECORD: 416,
    VK_TRACK_PREV: 424, VK_TRACK_NEXT: 425,
    VK_CHANNEL_UP: 427, VK_CHANNEL_DOWN: 428,
    VK_VOLUME_UP: 447, VK_VOLUME_DOWN: 448, VK_MUTE: 449,
    VK_INFO: 457, VK_TELETEXT: 459, VK_SUBTITLE: 460, VK_F5: 116
  };
  // Names the player's remote control uses for keys that have an HbbTV name.
  var keyAliases = {
    VK_CHNEXT: "VK_CHANNEL_UP", VK_CHPREV: "VK_CHANNEL_DOWN",
    VK_VOLUP: "VK_VOLUME_UP", VK_VOLDOWN: "VK_VOLUME_DOWN"
  };
  // DOM key values, for applications that look at event.key.
  var keyNames = {
    13: "Enter", 37: "ArrowLeft", 38: "ArrowUp", 39: "ArrowRight", 40: "ArrowDown",
    33: "PageUp", 34: "PageDown", 461: "GoBack", 403: "ColorF0Red", 404: "ColorF1Green",
    405: "ColorF2Yellow", 406: "ColorF3Blue", 402: "MediaPlayPause", 19: "Pause",
    415: "MediaPlay", 413: "MediaStop", 412: "MediaRewind", 417: "MediaFastForward",
    416: "MediaRecord", 424: "MediaTrackPrevious", 425: "MediaTrackNext",
    427: "ChannelUp", 428: "ChannelDown", 447: "AudioVolumeUp", 448: "AudioVolumeDown",
    449: "AudioVolumeMute", 457: "Info", 459: "Teletext", 460: "Subtitle", 116: "F5"
  };

  var KeyEvent = window.KeyEvent = window.KeyEvent || {};
  Object.keys(keyCodes).forEach(function (name) {
    if (typeof KeyEvent[name] === "undefined") {
      KeyEvent[name] = keyCodes[name];
    }
    // Many applications use the codes as globals.
    if (typeof window[name] === "undefined") {
      window[name] = keyCodes[name];
    }
  });

  function keyCodeOf(name) {
    name = String(name);
    if (keyAliases.hasOwnProperty(name)) {
      name = keyAliases[name];
    }
    return keyCodes.hasOwnProperty(name) ? keyCodes[name] : 0;
  }

  function keyEvent(type, code) {
    var event;
    try {
      event = new KeyboardEvent(type, { bubbles: true, cancelable: true, key: keyNames[code] || String.fromCharCode(code) });
    } catch (e) {
      event = document.createEvent("Event");
      event.initEvent(type, true, true);
    }
    // keyCode and which cannot be set through the constructor.
    Object.defineProperty(event, "keyCode", { get: function () { return code; } });
    Object.defineProperty(event, "which", { get: function () { return code; } });
    return event;
  }

  // A remote-control key from the player, delivered like a television does:
  // keydown and keyup on the focused element, bubbling to the document and
  // the window. No keypress: applications that listen to both would act twice.
  // Unknown names are dropped.
  function performKeypress(name) {
    var code = keyCodeOf(name);
    if (!code) {
      return false;
    }
    var target = document.activeElement || document.body || document.documentElement || document;
    target.dispatchEvent(keyEvent("keydown", code));
    target.dispatchEvent(keyEvent("keyup", code));
    NS.lastKey = { name: String(name), keyCode: code };
    return true;
  }
  window.performKeypress = performKeypress;

  // ------------------------------------------------------------ the player
  function signalPlayer(command) {
    try {
      if (typeof window.sendObjectMessage === "function") {
        window.sendObjectMessage(command);
        return true;
      }
    } catch (e) {
      console.error("hbbtv: cannot reach the player", e);
    }
    return false;
  }
  NS.signalPlayer = signalPlayer;

  function currentChannel() {
    var c = NS.currentChannel || {};
    var channel = {};
    Object.keys(defaultChannel).forEach(function (k) {
      channel[k] = (c[k] === undefined || c[k] === null) ? defaultChannel[k] : c[k];
    });
    channel.idType = 12;             // ID_DVB_T
    channel.channelType = 0;         // TYPE_TV
    channel.dsd = "";
    channel.nid = channel.onid;
    channel.majorChannel = 1;
    channel.minorChannel = 0;
    channel.isHD = true;
    return channel;
  }

  // OIPF events (PlayStateChange, ChannelChangeSucceeded ...) are raised by
  // this layer itself; an element keeps receiving its ordinary DOM events.
  function addEventSupport(target) {
    var listeners = {};
    var nativeAdd = typeof target.addEventListener === "function" ? target.addEventListener : null;
    var nativeRemove = typeof target.removeEventListener === "function" ? target.removeEventListener : null;
    target.addEventListener = function (type, fn) {
      (listeners[type] = listeners[type] || []).push(fn);
      if (nativeAdd) {
        nativeAdd.apply(target, arguments);
      }
    };
    target.removeEventListener = function (type, fn) {
      var list = listeners[type] || [];
      var at = list.indexOf(fn);
      if (at >= 0) {
        list.splice(at, 1);
      }
      if (nativeRemove) {
        nativeRemove.apply(target, arguments);
      }
    };
    target.dispatchOipfEvent = function (type, args) {
      var handler = target["on" + type];
      var all = (listeners[type] || []).slice();
      if (typeof handler === "function") {
        all.unshift(handler);
      }
      all.forEach(function (fn) {
        try {
          fn.apply(target, args || []);
        } catch (e) {
          console.error("hbbtv: " + type + " handler failed", e);
        }
      });
    };
  }

  // ------------------------------------------------------ requests
  // The document comes from the local server, so the application's requests
  // to its own server are cross-origin now. GET requests go through the
  // relay instead ("%", "?" and "#" of the address escaped for the server).
  function relayAddress(url) {
    return url.replace(/%/g, "%25").replace(/\?/g, "%3F").replace(/#/g, "%23");
  }
  NS.relayAddress = relayAddress;
  if (window.XMLHttpRequest && typeof URL === "function") {
    var originalOpen = XMLHttpRequest.prototype.open;
    XMLHttpRequest.prototype.open = function (method, url) {
      var args = Array.prototype.slice.call(arguments);
      try {
        var target = new URL(String(url), document.baseURI);
        if (String(method).toUpperCase() === "GET" && /^https?:$/.test(target.protocol) &&
            target.origin !== window.location.origin) {
          target.hash = "";
          args[1] = "/xhrOpen?" + relayAddress(target.href);
        }
      } catch (e) {
        // Left to the browser as it was.
      }
      return originalOpen.apply(this, args);
    };
  }

  // ------------------------------------------------- application manager
  var keyset = {
    RED: 0x1, GREEN: 0x2, YELLOW: 0x4, BLUE: 0x8, NAVIGATION: 0x10, VCR: 0x20,
    SCROLL: 0x40, INFO: 0x80, NUMERIC: 0x100, ALPHA: 0x200, OTHER: 0x400,
    value: 0,
    otherKeys: [],
    maximumValue: 0x7ff,
    maximumOtherKeys: [],
    supportsPointer: false,
    setValue: function (value, otherKeys) {
      this.value = value & this.maximumValue;
      this.otherKeys = otherKeys || [];
      return this.value;
    },
    getKey: function (code) {
      return code;
    },
    getKeyIcon: function () {
      return "";
    }
  };

  var application = {
    visible: true,
    active: true,
    permissions: [],
    isPrimaryReceiver: true,
    privateData: {
      keyset: keyset,
      get currentChannel() {
        return currentChannel();
      },
      getFreeMem: function () {
        return 64 * 1024 * 1024;
      }
    },
    show: function () {
      this.visible = true;
      if (document.body) {
        document.body.style.visibility = "visible";
      }
      return true;
    },
    hide: function () {
      this.visible = false;
      if (document.body) {
        document.body.style.visibility = "hidden";
      }
      return true;
    },
    activate: function () {
      this.active = true;
    },
    deactivate: function () {
      this.active = false;
    },
    // The application ends itself: the player starts it again from its start
    // address (or shows the plain channel when there is none).
    destroyApplication: function () {
      NS.destroyed = true;
      if (!signalPlayer("destroyApp()")) {
        console.warn("hbbtv: destroyApplication without a player");
      }
    },
    createApplication: function (uri) {
      if (uri) {
        window.location.href = uri;
      }
      return application;
    },
    startWidget: function () {
      return null;
    },
    stopWidget: function () {},
    getChildApplications: function () {
      return [];
    }
  };
  addEventSupport(application);

  var applicationManager = {
    getOwnerApplication: function () {
      return application;
    },
    getApplicationVisualizationMode: function () {
      return 1;
    },
    getChildApplications: function () {
      return [];
    },
    gc: function () {}
  };
  addEventSupport(applicationManager);

  // -------------------------------------------------------- configuration
  var configuration = {
    configuration: {
      preferredAudioLanguage: "deu,eng",
      preferredSubtitleLanguage: "deu,eng",
      preferredUILanguage: "deu,eng",
      countryId: "DEU",
      regionId: 0,
      subtitlesEnabled: false,
      audioDescriptionEnabled: false,
      timeShiftSynchronized: false,
      deviceId: "lumaro-max",
      requestAccessToDistinctiveIdentifier: function (cb) {
        if (typeof cb === "function") {
          cb(false);
        }
      },
      getText: function () {
        return "";
      },
      setText: function () {}
    },
    localSystem: {
      deviceID: "lumaro-max",
      systemReady: true,
      vendorName: "Kandrel",
      modelName: "Lumaro Max",
      familyName: "Lumaro",
      softwareVersion: "1.0",
      hardwareVersion: "1.0",
      serialNumber: "0",
      releaseVersion: 1,
      majorVersion: 1,
      minorVersion: 0,
      oipfProfile: "OITF_HD_UIPROF",
      pvrEnabled: false,
      ciplusEnabled: false,
      standbyState: false,
      powerState: 1,
      volume: 100,
      mute: false,
      tvStandardsSupported: 0,
      setPowerState: function () {
        return false;
      }
    }
  };

  // --------------------------------------------------------- capabilities
  var capabilityXml =
    '<profilelist xmlns="urn:hbbtv:config:oitf:oitfCapabilities:2017-1">' +
    '<ui_profile name="OITF_HD_UIPROF+DVB_S+DVB_C+DVB_T+TRICKMODE">' +
    '<ext><parentalcontrol schemes="dvb-si">true</parentalcontrol>' +
    '<clientMetadata type="eit-pf">true</clientMetadata></ext></ui_profile>' +
    '<audio_profile name="MPEG1_L3" type="audio/mpeg"/>' +
    '<audio_profile name="HEAAC" type="audio/mp4"/>' +
    '<video_profile name="MP4_AVC_HD_25_HEAAC" type="video/mp4"/>' +
    '<video_profile name="DASH_AVC_HD_25_HEAAC" type="application/dash+xml"/>' +
    '<drm DRMSystemID="urn:dvb:casystemid:19219">TS_PF</drm>' +
    '</profilelist>';
  var capabilities = {
    get xmlCapabilities() {
      try {
        return new DOMParser().parseFromString(capabilityXml, "text/xml");
      } catch (e) {
        return null;
      }
    },
    extraSDVideoDecodes: 1,
    extraHDVideoDecodes: 1,
    extraUHDVideoDecodes: 0,
    hasCapability: function (profile) {
      return capabilityXml.indexOf(String(profile)) >= 0;
    }
  };

  // ------------------------------------------- video elements and playback
  var PRESENTING = 2, STOPPED = 3, UNREALIZED = 0;
  var boundBroadcast = null;     // the video/broadcast object showing the channel
  var mediaRequested = false;    // "loadMedia()" sent for this document

  function createVideo(container, id) {
    var video = document.createElement("video");
    if (id) {
      video.id = id;
    }
    video.setAttribute("autoplay", "autoplay");
    video.style.position = "absolute";
    video.style.left = "0";
    video.style.top = "0";
    video.style.width = "100%";
    video.style.height = "100%";
    video.style.backgroundColor = "black";
    if (getComputedStyle(container).position === "static") {
      container.style.position = "relative";
    }
    container.appendChild(video);
    return video;
  }

  // The page-level state poll of the player reads videoWidth, volume,
  // currentTime ... of a global "video"; applications often give their
  // broadcast object that id, so the object answers for its video element.
  function forwardVideoState(element, video) {
    ["videoWidth", "videoHeight", "currentTime", "duration", "paused", "volume", "muted"].forEach(function (name) {
      if (Object.prototype.hasOwnProperty.call(element, name)) {
        return;
      }
      Object.defineProperty(element, name, {
        configurable: true,
        get: function () {
          return video[name];
        },
        set: function (value) {
          video[name] = value;
        }
      });
    });
    ["play", "pause"].forEach(function (name) {
      if (!Object.prototype.hasOwnProperty.call(element, name)) {
        element[name] = function () {
          return video[name]();
        };
      }
    });
  }

  function playInto(video, url, licence, clearKey) {
    if (!video || !url) {
      return;
    }
    var shaka = window.shaka;
    if (shaka && shaka.Player && /\.(mpd|m3u8)(\?|$)/i.test(url)) {
      try {
        if (!NS.shakaInstalled) {
          shaka.polyfill.installAll();
          NS.shakaInstalled = true;
        }
        if (!video.shakaPlayer) {
          video.shakaPlayer = new shaka.Player();
          video.shakaAttached = video.shakaPlayer.attach(video);
          video.shakaPlayer.addEventListener("error", function (event) {
            console.error("hbbtv: player error", event.detail && event.detail.code, event.detail);
          });
        }
        var player = video.shakaPlayer;
        if (licence) {
          var servers = { "com.widevine.alpha": licence };
          // A ClearKey service only where the player names one.
          if (clearKey) {
            servers["org.w3.clearkey"] = clearKey;
          }
          player.configure({ drm: { servers: servers } });
        }
        video.shakaAttached.then(function () {
          return player.load(url);
        }).catch(function (e) {
          console.error("hbbtv: cannot play " + url, e && e.code);
        });
        return;
      } catch (e) {
        console.error("hbbtv: player failed", e);
      }
    }
    video.src = url;
    var started = video.play();
    if (started && started.catch) {
      started.catch(function () {});
    }
  }

  // Called by the player with the channel's stream and licence address after
  // the broadcast object asked for them.
  if (typeof window.loadMedia !== "function") {
    window.loadMedia = function (url, licence, clearKey) {
      if (!boundBroadcast) {
        return;
      }
      var state = boundBroadcast.__hbbtv;
      state.url = url;
      state.licence = licence;
      state.clearKey = clearKey;
      playInto(state.video, url, licence, clearKey);
      setBroadcastState(boundBroadcast, PRESENTING);
    };
  }

  function setBroadcastState(element, playState, error) {
    var state = element.__hbbtv;
    if (state.playState === playState) {
      return;
    }
    state.playState = playState;
    element.dispatchOipfEvent("PlayStateChange", [playState, error]);
  }

  // --------------------------------------------------- the <object> types
  function objectType(element) {
    return String(element.getAttribute("type") || element.type || "").toLowerCase();
  }

  function enhanceBroadcast(element) {
    var state = element.__hbbtv = { playState: UNREALIZED, video: null, fullScreen: false };
    addEventSupport(element);
    Object.defineProperty(element, "playState", { configurable: true, get: function () { return state.playState; } });
    Object.defineProperty(element, "currentChannel", {
      configurable: true,
      get: function () {
        return state.playState === UNREALIZED ? null : currentChannel();
      }
    });
    Object.defineProperty(element, "fullScreen", { configurable: true, get: function () { return state.fullScreen; } });
    element.bindToCurrentChannel = function () {
      if (!state.video) {
        state.video = createVideo(element, document.getElementById("video") ? "" : "video");
        forwardVideoState(element, state.video);
        if (typeof window.video === "undefined") {
          window.video = state.video;
        }
      }
      boundBroadcast = element;
      if (state.url) {
        playInto(state.video, state.url, state.licence, state.clearKey);
        setBroadcastState(element, PRESENTING);
      } else if (!mediaRequested) {
        mediaRequested = true;
        setBroadcastState(element, 1);   // connecting
        if (!signalPlayer("loadMedia()")) {
          mediaRequested = false;
        }
      }
      return currentChannel();
    };
    element.setChannel = function (channel) {
      if (channel === null || channel === undefined) {
        element.stop();
        setBroadcastState(element, UNREALIZED);
        return;
      }
      // Only the channel the player shows can be tuned; anything else fails
      // the way a receiver reports an unknown service.
      var c = currentChannel();
      if (channel.onid == c.onid && channel.tsid == c.tsid && channel.sid == c.sid) {
        element.bindToCurrentChannel();
        element.dispatchOipfEvent("ChannelChangeSucceeded", [c]);
      } else {
        element.dispatchOipfEvent("ChannelChangeError", [channel, 5]);
      }
    };
    element.prevChannel = element.nextChannel = function () {
      element.dispatchOipfEvent("ChannelChangeError", [currentChannel(), 5]);
    };
    element.stop = function () {
      if (state.video) {
        state.video.pause();
      }
      setBroadcastState(element, STOPPED);
    };
    element.release = function () {
      element.stop();
      setBroadcastState(element, UNREALIZED);
    };
    element.setFullScreen = function (on) {
      state.fullScreen = !!on;
      element.dispatchOipfEvent("FullScreenChange", []);
    };
    element.getVolume = function () {
      return state.video ? Math.round(state.video.volume * 100) : 100;
    };
    element.setVolume = function (volume) {
      if (state.video) {
        state.video.volume = Math.max(0, Math.min(100, volume)) / 100;
      }
      return true;
    };
    element.getChannelConfig = function () {
      var list = [currentChannel()];
      list.getChannel = function (ccid) {
        return list.filter(function (c) { return c.ccid === ccid; })[0] || null;
      };
      list.getChannelByTriplet = function (onid, tsid, sid) {
        return list.filter(function (c) { return c.onid == onid && c.tsid == tsid && c.sid == sid; })[0] || null;
      };
      return { channelList: list, favouriteLists: [], currentFavouriteList: null };
    };
    element.createChannelObject = function (idType, onid, tsid, sid) {
      return { idType: idType, onid: onid, tsid: tsid, sid: sid, nid: onid };
    };
    element.programmes = [];
    element.getComponents = function () {
      return [];
    };
    element.selectComponent = element.unselectComponent = function () {};
    element.addStreamEventListener = element.removeStreamEventListener = function () {};
  }

  // A/V control object: an on-demand stream inside the application.
  function enhanceAVControl(element) {
    var state = element.__hbbtv = { playState: 0, video: null, speed: 0, error: undefined };
    addEventSupport(element);
    // The browser would otherwise load the data itself as a nested document.
    var data = element.getAttribute("data") || "";
    if (data) {
      element.removeAttribute("data");
    }
    state.data = data;
    Object.defineProperty(element, "data", {
      configurable: true,
      get: function () { return state.data; },
      set: function (value) { state.data = String(value || ""); }
    });
    Object.defineProperty(element, "playState", { configurable: true, get: function () { return state.playState; } });
    Object.defineProperty(element, "speed", { configurable: true, get: function () { return state.speed; } });
    Object.defineProperty(element, "error", { configurable: true, get: function () { return state.error; } });
    Object.defineProperty(element, "playPosition", {
      configurable: true,
      get: function () { return state.video ? Math.floor(state.video.currentTime * 1000) : 0; }
    });
    Object.defineProperty(element, "playTime", {
      configurable: true,
      get: function () {
        return state.video && isFinite(state.video.duration) ? Math.floor(state.video.duration * 1000) : 0;
      }
    });
    function change(playState) {
      if (state.playState !== playState) {
        state.playState = playState;
        element.dispatchOipfEvent("PlayStateChange", []);
      }
    }
    function ensureVideo() {
      if (!state.video) {
        state.video = createVideo(element, "");
        state.video.addEventListener("playing", function () { change(1); });
        state.video.addEventListener("pause", function () { if (state.speed === 0) { change(2); } });
        state.video.addEventListener("waiting", function () { change(4); });
        state.video.addEventListener("ended", function () { change(5); });
        state.video.addEventListener("error", function () { state.error = 0; change(6); });
      }
      return state.video;
    }
    element.play = function (speed) {
      speed = speed === undefined ? 1 : Number(speed);
      var video = ensureVideo();
      state.speed = speed;
      if (speed === 0) {
        video.pause();
        change(2);
        return true;
      }
      if (state.loaded !== state.data) {
        state.loaded = state.data;
        change(3);   // connecting
        signalPlayer("loadMedia(" + state.data + ")");
        playInto(video, state.data, "");
      } else {
        video.play();
      }
      video.playbackRate = Math.max(0.25, Math.min(4, Math.abs(speed)));
      return true;
    };
    element.stop = function () {
      if (state.video) {
        state.video.pause();
        state.video.removeAttribute("src");
        state.video.load();
      }
      state.loaded = undefined;
      state.speed = 0;
      change(0);
      return true;
    };
    element.seek = function (ms) {
      if (state.video) {
        state.video.currentTime = Math.max(0, ms / 1000);
      }
      return true;
    };
    element.setFullScreen = function () {};
    element.setVolume = function (volume) {
      ensureVideo().volume = Math.max(0, Math.min(100, volume)) / 100;
      return true;
    };
    element.getComponents = function () {
      return [];
    };
    element.selectComponent = element.unselectComponent = function () {};
    forwardVideoState(element, ensureVideo());
  }

  function enhance(element) {
    if (!element || element.__hbbtvType !== undefined) {
      return;
    }
    var type = objectType(element);
    element.__hbbtvType = type;
    switch (type) {
    case "application/oipfapplicationmanager":
      ["getOwnerApplication", "getApplicationVisualizationMode", "getChildApplications", "gc"].forEach(function (k) {
        element[k] = applicationManager[k];
      });
      break;
    case "application/oipfconfiguration":
      element.configuration = configuration.configuration;
      element.localSystem = configuration.localSystem;
      break;
    case "application/oipfcapabilities":
      Object.defineProperty(element, "xmlCapabilities", { configurable: true, get: function () { return capabilities.xmlCapabilities; } });
      ["extraSDVideoDecodes", "extraHDVideoDecodes", "extraUHDVideoDecodes", "hasCapability"].forEach(function (k) {
        element[k] = capabilities[k];
      });
      break;
    case "video/broadcast":
      enhanceBroadcast(element);
      break;
    case "video/mp4":
    case "video/mpeg":
    case "video/mpeg4":
    case "audio/mp4":
    case "audio/mpeg":
    case "application/dash+xml":
    case "application/vnd.apple.mpegurl":
      enhanceAVControl(element);
      break;
    default:
      break;
    }
  }

  function enhanceAll(root) {
    var list = (root || document).getElementsByTagName("object");
    for (var i = 0; i < list.length; i++) {
      enhance(list[i]);
    }
  }

  // Objects are enhanced as soon as the parser creates them: the observer
  // runs before the next script of the document, so an application's inline
  // script already finds the methods on the objects declared above it.
  if (typeof MutationObserver === "function") {
    new MutationObserver(function (records) {
      records.forEach(function (record) {
        Array.prototype.forEach.call(record.addedNodes, function (node) {
          if (node.nodeType !== 1) {
            return;
          }
          if (String(node.nodeName).toLowerCase() === "object") {
            enhance(node);
          } else if (node.getElementsByTagName) {
            enhanceAll(node);
          }
        });
      });
    }).observe(document, { childList: true, subtree: true });
  }
  document.addEventListener("DOMContentLoaded", function () {
    enhanceAll(document);
  });

  // Objects an application creates with the factory instead of markup.
  function createObject(type) {
    var element = document.createElement("object");
    element.setAttribute("type", type);
    enhance(element);
    return element;
  }
  window.oipfObjectFactory = window.oipfObjectFactory || {
    isObjectSupported: function (type) {
      return /^(application\/oipf(applicationmanager|configuration|capabilities)|video\/broadcast|video\/mp4|application\/dash\+xml)$/i
        .test(String(type));
    },
    createApplicationManagerObject: function () { return createObject("application/oipfApplicationManager"); },
    createConfigurationObject: function () { return createObject("application/oipfConfiguration"); },
    createCapabilitiesObject: function () { return createObject("application/oipfCapabilities"); },
    createVideoBroadcastObject: function () { return createObject("video/broadcast"); },
    createVideoMpegObject: function () { return createObject("video/mp4"); }
  };

  // Run by the player after every navigation: enhances what the document
  // declared and shows the channel again in a broadcast object that was
  // bound before (the player's channel may have changed meanwhile).
  window.checkVideoHandler = function () {
    enhanceAll(document);
    if (boundBroadcast && boundBroadcast.__hbbtv.playState === STOPPED) {
      boundBroadcast.bindToCurrentChannel();
    }
    return !!boundBroadcast;
  };
})(window, document);
